/*
 * Describes one downloadable log to QML as properties with change signals. The id is fixed at
 * construction, while the other values are filled in through setters as they become known. From
 * QML only the selection can be written; the rest is set from C++.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// One log kept on the vehicle's storage, as listed for download.
class TavLogEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint id READ id NOTIFY idChanged)
    Q_PROPERTY(QDateTime time READ time NOTIFY timeChanged)
    Q_PROPERTY(uint size READ size NOTIFY sizeChanged)
    Q_PROPERTY(QString sizeStr READ sizeStr NOTIFY sizeChanged)
    Q_PROPERTY(bool received READ received NOTIFY receivedChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit TavLogEntry(uint id, QObject* parent = nullptr);

    uint id() const { return _id; }
    QDateTime time() const { return _time; }
    uint size() const { return _size; }
    // The size as readable text, computed on each call from the byte count.
    QString sizeStr() const;
    bool received() const { return _received; }
    bool selected() const { return _selected; }
    QString status() const { return _status; }

    void setTime(const QDateTime& time);
    void setSize(uint size);
    void setReceived(bool received);
    void setSelected(bool selected);
    void setStatus(const QString& status);

signals:
    void idChanged();
    void timeChanged();
    // Also announces sizeStr, which is derived from the size.
    void sizeChanged();
    void receivedChanged();
    void selectedChanged();
    void statusChanged();

private:
    uint _id = 0;
    QDateTime _time;
    uint _size = 0;
    bool _received = false;
    bool _selected = false;
    // Text meant for display, starting as the translated "Pending".
    QString _status;
};
