#pragma once

#include "TriggerRecord.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(ULogParserLog)

// Reads the camera triggers out of a ULog file held in memory. One instance
// serves one parse: it keeps the camera_capture layout it has seen so far.
class ULogParser
{
    Q_DECLARE_TR_FUNCTIONS(ULogParser)

public:
    // Every message starts with its size (2 bytes) and its type (1 byte).
    static constexpr int messageHeaderSize = 3;

    // Appends a record per camera_capture data message; true when at least
    // one was appended, otherwise false with a readable reason.
    bool readTriggers(const QByteArray& log, QList<TriggerRecord>& records, QString& errorString);

    // The size in bytes of a ULog base type; 0 for any other name.
    static int sizeOfType(const QString& typeName);

private:
    void _readFieldOffsets(const QString& fields);
    TriggerRecord _readRecord(const char* payload, int payloadSize) const;

    QHash<QString, int> _cameraCaptureOffsets;
    quint16 _cameraCaptureMsgId = 0;
};
