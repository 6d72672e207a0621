#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>

// One event of a vehicle, read through its component's events metadata.
struct ParsedEvent {
    uint32_t id = 0;
    QString name;
    QString group;
    // The event's kind in the metadata, such as "append_health_and_arming_messages".
    QString type;
    QString message;
    QString description;
    // External level in the low 4 bits, internal level in the high 4 bits.
    uint8_t logLevels = 0;
    QVariantList arguments;

    int externalLogLevel() const { return logLevels & 0x0F; }
};

Q_DECLARE_METATYPE(QSharedPointer<ParsedEvent>)
