#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

class MAVLinkLogFiles;
class MAVLinkLogManager;

// Turns the numbered payloads of a vehicle's log stream into a well-formed
// ULog file, marking lost payloads with dropout messages.
class MAVLinkLogProcessor
{
public:
    MAVLinkLogProcessor() = default;
    ~MAVLinkLogProcessor();

    // Creates (or truncates) the file for a recording of the given vehicle in
    // the folder, named by the vehicle and the local time.
    bool create(MAVLinkLogManager* manager, const QString& folder, quint8 vehicleId);
    // Closes a file whose content is given up.
    void close();
    // Closes the file once every byte of it is on the disk; false, with the
    // system's reason in errorString(), when that failed.
    bool finish();

    // False once the stream cannot be processed or written.
    bool processStreamData(quint16 sequence, quint8 firstMessage, QByteArray data);
    // Whether the file lost data that the disk refused; errorString() says why.
    bool writeFailed() const { return !_errorString.isEmpty(); }
    QString errorString() const { return _errorString; }

    QString fileName() const { return _fileName; }
    bool isOpen() const { return _file.isOpen(); }
    MAVLinkLogFiles* record() const { return _record; }

    // The header of a ULog file, taken from the first payload.
    static constexpr int fileHeaderSize = 16;
    // first_message when a payload holds no start of a message.
    static constexpr quint8 noMessageStart = 255;

private:
    // Lost payloads since the last accepted one, or nothing for a duplicate
    // or an old payload that arrived late.
    std::optional<int> _lostBefore(quint16 sequence) const;
    void _writeDropout(int lost);
    QByteArray _writeWholeMessages(const QByteArray& data);
    void _writeData(const char* data, qint64 length);
    void _writeData(const QByteArray& data) { _writeData(data.constData(), data.size()); }

    QFile _file;
    QString _fileName;
    MAVLinkLogFiles* _record = nullptr;
    qint64 _written = 0;
    int _lastSequence = -1;
    int _dropped = 0;
    bool _headerWritten = false;
    bool _error = false;
    QString _errorString;
    QByteArray _pending;
};
