#pragma once

#include "MAVLinkLib.h"
#include "QmlObjectListModel.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(MAVLinkInspectorLog)

// The traffic of one message id from one component of one system: its
// count, its smoothed rate and, while selected, its decoded fields.
class TavMAVLinkMessage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint id READ id CONSTANT)
    Q_PROPERTY(uint cid READ cid CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(double messageHz READ messageHz NOTIFY freqChanged)
    Q_PROPERTY(quint64 count READ count NOTIFY countChanged)
    Q_PROPERTY(QmlObjectListModel* fields READ fields CONSTANT)
    Q_PROPERTY(bool fieldSelected READ fieldSelected NOTIFY fieldSelectedChanged)
    Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)

public:
    TavMAVLinkMessage(QObject* parent, const mavlink_message_t& message);
    ~TavMAVLinkMessage() override;

    uint id() const { return _message.msgid; }
    uint cid() const { return _message.compid; }
    QString name() const { return _name; }
    double messageHz() const { return _messageHz; }
    quint64 count() const { return _count; }
    QmlObjectListModel* fields() { return &_fields; }
    bool selected() const { return _selected; }
    bool fieldSelected() const { return _fieldSelected; }

    void setSelected(bool selected);
    void update(const mavlink_message_t& message);
    // One step of the once-a-second rate smoothing.
    void updateFrequency();
    // Whether a chart plots any of the fields, after one was added or removed.
    void updateFieldSelection();

    // The MAVLink name of a field type, "?" for one outside the table.
    static QString typeName(int type);

signals:
    void countChanged();
    void freqChanged();
    void fieldSelectedChanged();
    void selectedChanged();

private:
    void _updateFields();

    mavlink_message_t _message;
    QString _name;
    QmlObjectListModel _fields;
    double _messageHz = 0.0;
    quint64 _count = 1;
    quint64 _lastCount = 0;
    bool _selected = false;
    bool _fieldSelected = false;
};
