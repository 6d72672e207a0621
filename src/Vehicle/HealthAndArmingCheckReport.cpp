/*
 * Turns the autopilot's check results into flags, a GPS colour and a list of problem rows.
 * update() first rejects calls it cannot use, then rebuilds the rows, works out the flags and
 * signals once at the end. The take-off and mission flags depend on the groups given to
 * setModeGroups().
 */
#include "HealthAndArmingCheckReport.h"

#include "EventHandler.h"
#include "HealthAndArmingCheckProblem.h"
#include "QmlObjectListModel.h"

namespace {

constexpr uint8_t autopilotComponentId = 1;
constexpr uint8_t lowestWarningLevel = 4;
const std::string gpsComponent = "gps";

// Lower levels are more severe. Only the low four bits count: 0x63 gives level 3 and "error", 0x64
// gives "warning", 0x65 an empty text.
QString checkSeverity(uint8_t logLevels)
{
    const uint8_t level = logLevels & HealthAndArmingCheckReport::externalLogLevelMask;
    if (level < lowestWarningLevel) {
        return QStringLiteral("error");
    }
    return level == lowestWarningLevel ? QStringLiteral("warning") : QString();
}

// Whether the results hold the mode group and it may be armed.
bool canArmIn(const events::HealthAndArmingChecks::Results& results, int modeGroup)
{
    // The sign is tested before the cast, because -1 as a size_t would be a huge index.
    return modeGroup >= 0 && static_cast<size_t>(modeGroup) < results.modeGroups.size() &&
           results.modeGroups[static_cast<size_t>(modeGroup)].canArm;
}

} // namespace

HealthAndArmingCheckReport::HealthAndArmingCheckReport(QObject* parent)
    : QObject(parent)
    , _problemsForCurrentMode(new QmlObjectListModel(this))
{
}

void HealthAndArmingCheckReport::setModeGroups(int takeoffModeGroup, int missionModeGroup)
{
    _takeoffModeGroup = takeoffModeGroup;
    _missionModeGroup = missionModeGroup;
}

void HealthAndArmingCheckReport::update(uint8_t componentId, const events::HealthAndArmingChecks::Results& results,
                                        int modeGroup)
{
    if (componentId != autopilotComponentId) {
        return;
    }
    if (modeGroup == -1) {
        qCWarning(EventsLog) << "Flight mode group not set";
        return;
    }
    _supported = true;
    // Views may still hold the old rows until the event loop runs.
    _problemsForCurrentMode->deleteAllAndClear();
    _hasWarningsOrErrors = false;
    for (const events::HealthAndArmingChecks::Check& check : results.checksForModeGroup(modeGroup)) {
        const QString severity = checkSeverity(check.logLevels);
        if (!severity.isEmpty()) {
            _hasWarningsOrErrors = true;
        }
        // Rich text does not keep bare newlines, so they become line breaks.
        const QString description =
            QString::fromStdString(check.description).replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        _problemsForCurrentMode->append(
            new HealthAndArmingCheckProblem(QString::fromStdString(check.message), description, severity, this));
    }
    _canArm = canArmIn(results, modeGroup);
    if (_takeoffModeGroup != -1) {
        _canTakeoff = canArmIn(results, _takeoffModeGroup);
    }
    if (_missionModeGroup != -1) {
        _canStartMission = canArmIn(results, _missionModeGroup);
    }
    // Without a "gps" entry the previous colour stays. Errors are tested before warnings, so a
    // component with both shows red.
    const auto gps = results.healthComponents.find(gpsComponent);
    if (gps != results.healthComponents.end()) {
        const events::HealthAndArmingChecks::HealthComponent& state = gps->second;
        if (state.healthError || state.armingError) {
            _gpsState = QStringLiteral("red");
        } else if (state.healthWarning || state.armingWarning) {
            _gpsState = QStringLiteral("yellow");
        } else {
            _gpsState = QStringLiteral("green");
        }
    }
    // Sent last, so that readers find the whole report rebuilt.
    emit updated();
}
