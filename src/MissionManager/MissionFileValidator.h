#pragma once

#include "MissionCoordinate.h"

#include <QCoreApplication>
#include <QGeoCoordinate>
#include <QString>

#include <array>

class Fact;
class MissionItem;
class QJsonValue;

// The one check of the mission values that plan, mission and waypoint files
// bring: every reader passes what it read through here before it builds or
// changes anything, so nothing undefined (an enum out of its range, NaN cast
// to an integer, a poisoned setting) gets past the file. A save checks here
// what it would write, so that every file written opens again. A refused
// value names itself in the error text.
class MissionFileValidator
{
    Q_DECLARE_TR_FUNCTIONS(MissionFileValidator)

public:
    // Planned home included.
    static constexpr int maxItemCount = MissionCoordinate::maxItemCount;
    static constexpr int maxSequenceNumber = maxItemCount - 1;
    static constexpr int paramCount = 7;
    using Params = std::array<double, paramCount>;

    // One tab-separated line of a text waypoint file, read into numbers.
    struct TextLine {
        int sequenceNumber = 0;
        bool isCurrentItem = false;
        int frame = 0;
        int command = 0;
        Params params{};
        bool autoContinue = false;
    };

    MissionFileValidator() = delete;

    // itemCount counts the items a vehicle would get, the planned home included.
    static bool checkItemCount(qint64 itemCount, QString& errorString);

    // Enum values and numbers are whole numbers in the range MAVLink carries.
    static bool checkCommand(double value, int& command, QString& errorString);
    static bool checkFrame(double value, int& frame, QString& errorString);
    static bool checkSequenceNumber(const QString& name, double value, int& sequenceNumber, QString& errorString);
    static bool checkFirmwareType(double value, int& firmwareType, QString& errorString);
    static bool checkVehicleType(double value, int& vehicleType, QString& errorString);
    // Values of TavrionQmlGlobal::AltMode, which the readers convert to;
    // they check that the two agree.
    static constexpr int altitudeModeMixed = 0;
    static constexpr int altitudeModeRelative = 1;
    static constexpr int altitudeModeTerrainFrame = 4;
    static constexpr int altitudeModeNone = 5;
    // An item flies in one of the four modes from relative to terrain frame,
    // which turn into a frame; the plan as a whole may also be mixed or have none.
    static bool checkItemAltitudeMode(double value, int& mode, QString& errorString);
    static bool checkPlanAltitudeMode(double value, int& mode, QString& errorString);

    // Each parameter NaN (not given) or finite within a float's range; a
    // jump's target an item number.
    static bool checkParams(int command, const Params& params, QString& errorString);
    static bool checkJumpTarget(double target, QString& errorString);
    // Command, frame and parameters of an item about to be written to a
    // file, as the file readers check them.
    static bool checkItem(const MissionItem& item, QString& errorString);

    // The twelve fields of a waypoint line; a field that does not parse reads
    // as 0, as the format always allowed. lineNumber (from 1) names the line
    // in the error text.
    static bool readTextLine(const QString& line, qint64 lineNumber, TextLine& textLine, QString& errorString);

    // A number the file gives under key for a setting: finite and within the
    // setting's metadata range.
    static bool checkSettingValue(const QString& key, const QJsonValue& value, const Fact& setting,
                                  QString& errorString);

    // The home a file's home item stands for, with its altitude; (0, 0) is
    // what is written where there is none.
    static QGeoCoordinate plannedHome(double latitude, double longitude, double altitude);

private:
    static bool _checkWholeNumber(const QString& name, double value, int min, int max, int& result,
                                  QString& errorString);
    static QString _invalidValue(const QString& name, double value);
};
