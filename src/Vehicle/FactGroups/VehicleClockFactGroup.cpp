/*
 * Writes the local time, the UTC time and the local date as text each time _updateAllValues runs,
 * and counts as available from the first run on.
 */
#include "VehicleClockFactGroup.h"

#include "TelemetryFacts.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

VehicleClockFactGroup::VehicleClockFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/ClockFact.json"), parent)
    , _currentTimeFact(0, QStringLiteral("currentTime"), FactMetaData::ValueType_t::String, this)
    , _currentUTCTimeFact(0, QStringLiteral("currentUTCTime"), FactMetaData::ValueType_t::String, this)
    , _currentDateFact(0, QStringLiteral("currentDate"), FactMetaData::ValueType_t::String, this)
{
    for (Fact* fact : {&_currentTimeFact, &_currentUTCTimeFact, &_currentDateFact}) {
        _addFact(fact, fact->name());
        // Stands until the first update replaces it.
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

void VehicleClockFactGroup::_updateAllValues()
{
    _currentTimeFact.setRawValue(QTime::currentTime().toString(Qt::TextDate));
    _currentUTCTimeFact.setRawValue(QDateTime::currentDateTimeUtc().time().toString(Qt::TextDate));
    // The date follows the system's short format, while both times use Qt's fixed text form.
    _currentDateFact.setRawValue(
        QDateTime::currentDateTime().toString(QLocale::system().dateFormat(QLocale::ShortFormat)));
    _setTelemetryAvailable(true);
    // The base class's own update runs last, when the new values are already in place.
    FactGroup::_updateAllValues();
}
