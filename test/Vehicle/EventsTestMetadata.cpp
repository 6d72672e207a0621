#include "EventsTestMetadata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstring>

namespace EventsTestMetadata {

namespace {

QJsonObject definition(const QString& name, const QString& message, const QStringList& argumentTypes = {},
                       const QString& type = QString())
{
    QJsonArray arguments;
    for (const QString& argumentType : argumentTypes) {
        arguments.append(QJsonObject{{QStringLiteral("type"), argumentType}, {QStringLiteral("name"), name}});
    }
    QJsonObject object{{QStringLiteral("name"), name},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("description"), QStringLiteral("About <%1> & more").arg(name)},
                       {QStringLiteral("arguments"), arguments}};
    if (!type.isEmpty()) {
        object.insert(QStringLiteral("type"), type);
    }
    return object;
}

QJsonObject group(const QJsonObject& events)
{
    return QJsonObject{{QStringLiteral("events"), events}};
}

QString subId(uint32_t id)
{
    return QString::number(id & 0xFFFFFF);
}

} // namespace

bool write(const QString& fileName, bool healthAndArmingSupported)
{
    const QString uint8 = QStringLiteral("uint8_t");
    const QString uint32 = QStringLiteral("uint32_t");
    const QJsonObject groups{
        {QStringLiteral("default"),
         group({{subId(batteryLow), definition(QStringLiteral("battery_low"),
                                               QStringLiteral("Battery {1}%<profile name=\"dev\"> (dev)</profile>"
                                                              "<profile name=\"normal\"> (normal)</profile>"),
                                               {uint8})},
                {subId(armingDenied), definition(QStringLiteral("arming_denied"), QStringLiteral("Arming denied"),
                                                 {uint32}, QStringLiteral("append_health_and_arming_messages"))},
                {subId(emptyMessage), definition(QStringLiteral("empty"), QString())}})},
        {QStringLiteral("calibration"),
         group({{subId(calibrationProgress),
                 definition(QStringLiteral("cal_progress"), QStringLiteral("Calibrating {1}"), {uint8})}})},
        {QStringLiteral("arming_check"),
         group({{subId(armingCheckSummary), definition(QStringLiteral("arming_check_summary"), QString())},
                {subId(gyroCheck), definition(QStringLiteral("gyro"), QStringLiteral("Gyro not calibrated"), {uint32})},
                {subId(compassCheck),
                 definition(QStringLiteral("compass"), QStringLiteral("Compass inconsistent"), {uint32})},
                {subId(loggingCheck),
                 definition(QStringLiteral("logging"), QStringLiteral("Logging unavailable"), {uint32})}})},
        {QStringLiteral("health"),
         group({{subId(healthSummary), definition(QStringLiteral("health_summary"), QString())}})},
    };
    QJsonObject component{
        {QStringLiteral("namespace"), QStringLiteral("test")},
        {QStringLiteral("event_groups"), groups},
        {QStringLiteral("navigation_mode_groups"),
         QJsonObject{{QStringLiteral("groups"),
                      QJsonObject{{QStringLiteral("0"), QJsonArray{double(modeOfGroup0)}},
                                  {QStringLiteral("1"), QJsonArray{double(modeOfGroup1)}},
                                  {QStringLiteral("2"), QJsonArray{double(modeOfGroup2)}}}}}},
    };
    if (healthAndArmingSupported) {
        component.insert(QStringLiteral("supported_protocols"), QJsonArray{QStringLiteral("health_and_arming_check")});
    }
    const QJsonObject root{{QStringLiteral("version"), 2},
                           {QStringLiteral("components"), QJsonObject{{QStringLiteral("1"), component}}}};
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

mavlink_event_t eventRecord(uint32_t id, uint16_t sequence, uint8_t logLevels, const QVariantList& uint32Arguments)
{
    mavlink_event_t event{};
    event.id = id;
    event.sequence = sequence;
    event.log_levels = logLevels;
    int offset = 0;
    for (const QVariant& argument : uint32Arguments) {
        qToLittleEndian<quint32>(argument.toUInt(), event.arguments + offset);
        offset += 4;
    }
    return event;
}

} // namespace EventsTestMetadata
