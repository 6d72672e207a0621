#pragma once

#include <QObject>
#include <QString>

class MAVLinkLogManager;

// One ULog file recorded from a vehicle's log stream, as listed in QML.
class MAVLinkLogFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(uint size READ size NOTIFY sizeChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool writing READ writing NOTIFY writingChanged)
    Q_PROPERTY(bool uploaded READ uploaded NOTIFY uploadedChanged)

public:
    // An existing file takes its size and upload marker from the disk; a new
    // one starts empty. The manager, when given, is told of selection changes.
    MAVLinkLogFiles(MAVLinkLogManager* manager, const QString& filePath, bool newFile = false);

    QString name() const { return _name; }
    uint size() const { return _size; }
    bool selected() const { return _selected; }
    bool uploading() const { return _uploading; }
    qreal progress() const { return _progress; }
    bool writing() const { return _writing; }
    bool uploaded() const { return _uploaded; }

    void setSelected(bool selected);
    void setSize(uint size);
    void setUploading(bool uploading);
    void setProgress(qreal progress);
    void setWriting(bool writing);
    void setUploaded(bool uploaded);

    // The marker beside a log that says it has been uploaded.
    static QString uploadedMarkerPath(const QString& logPath);

signals:
    void sizeChanged();
    void selectedChanged();
    void uploadingChanged();
    void progressChanged();
    void writingChanged();
    void uploadedChanged();

private:
    MAVLinkLogManager* _manager = nullptr;
    QString _name;
    uint _size = 0;
    bool _selected = false;
    bool _uploading = false;
    qreal _progress = 0;
    bool _writing = false;
    bool _uploaded = false;
};
