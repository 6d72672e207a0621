/*
 * Holds fixed tables of flight modes for four kinds of ArduPilot vehicle and turns the requested
 * one into a list of SimulatedMode. Each public method passes its table to modesFrom(), which
 * keeps the order of the rows. Nothing is cached or shared: each call builds a new list that the
 * caller may change.
 */
#include "SimulatedArduPilotModes.h"

#include "MAVLinkLib.h"

#include <initializer_list>

namespace {

// A plain aggregate, so that the tables can be written as braced pairs of mode number and name.
struct ModeRow {
    uint32_t customMode;
    const char* name;
};

// Copies the rows into the result, because the array behind an initializer list does not outlive
// the call.
QList<SimulatedMode> modesFrom(std::initializer_list<ModeRow> rows)
{
    QList<SimulatedMode> modes;
    for (const ModeRow& row : rows) {
        // Only the number and the name are set; whatever else SimulatedMode holds keeps its
        // default, which is how the lists come to carry no properties or standard modes.
        SimulatedMode mode;
        mode.customMode = row.customMode;
        mode.name = QString::fromLatin1(row.name);
        modes.append(mode);
    }
    return modes;
}

} // namespace

// A multirotor build: the helicopter's AUTOROTATE is left out. The list
// starts with AUTO RTL, the state of AUTO that ArduPilot lists on its own.
QList<SimulatedMode> SimulatedArduPilotModes::copter()
{
    // The names are data in their own right and cannot be derived from the constants:
    // COPTER_MODE_SMART_RTL is listed as "SMARTRTL", and AUTO RTL has a space.
    return modesFrom({
        {COPTER_MODE_AUTO_RTL, "AUTO RTL"},
        {COPTER_MODE_AUTO, "AUTO"},
        {COPTER_MODE_ACRO, "ACRO"},
        {COPTER_MODE_STABILIZE, "STABILIZE"},
        {COPTER_MODE_ALT_HOLD, "ALT_HOLD"},
        {COPTER_MODE_CIRCLE, "CIRCLE"},
        {COPTER_MODE_LOITER, "LOITER"},
        {COPTER_MODE_GUIDED, "GUIDED"},
        {COPTER_MODE_LAND, "LAND"},
        {COPTER_MODE_RTL, "RTL"},
        {COPTER_MODE_DRIFT, "DRIFT"},
        {COPTER_MODE_SPORT, "SPORT"},
        {COPTER_MODE_FLIP, "FLIP"},
        {COPTER_MODE_AUTOTUNE, "AUTOTUNE"},
        {COPTER_MODE_POSHOLD, "POSHOLD"},
        {COPTER_MODE_BRAKE, "BRAKE"},
        {COPTER_MODE_THROW, "THROW"},
        {COPTER_MODE_AVOID_ADSB, "AVOID_ADSB"},
        {COPTER_MODE_GUIDED_NOGPS, "GUIDED_NOGPS"},
        {COPTER_MODE_SMART_RTL, "SMARTRTL"},
        {COPTER_MODE_FLOWHOLD, "FLOWHOLD"},
        {COPTER_MODE_FOLLOW, "FOLLOW"},
        {COPTER_MODE_ZIGZAG, "ZIGZAG"},
        {COPTER_MODE_SYSTEMID, "SYSTEMID"},
        {COPTER_MODE_TURTLE, "TURTLE"},
    });
}

// Without a quadplane only the fixed-wing modes are listed.
QList<SimulatedMode> SimulatedArduPilotModes::plane()
{
    // INITIALISING is spelled with an S although its MAVLink constant has a Z. A comparison by
    // name must use the spelling in the table.
    return modesFrom({
        {PLANE_MODE_MANUAL, "MANUAL"},
        {PLANE_MODE_CIRCLE, "CIRCLE"},
        {PLANE_MODE_STABILIZE, "STABILIZE"},
        {PLANE_MODE_TRAINING, "TRAINING"},
        {PLANE_MODE_ACRO, "ACRO"},
        {PLANE_MODE_FLY_BY_WIRE_A, "FLY_BY_WIRE_A"},
        {PLANE_MODE_FLY_BY_WIRE_B, "FLY_BY_WIRE_B"},
        {PLANE_MODE_CRUISE, "CRUISE"},
        {PLANE_MODE_AUTOTUNE, "AUTOTUNE"},
        {PLANE_MODE_AUTO, "AUTO"},
        {PLANE_MODE_RTL, "RTL"},
        {PLANE_MODE_LOITER, "LOITER"},
        {PLANE_MODE_AVOID_ADSB, "AVOID_ADSB"},
        {PLANE_MODE_GUIDED, "GUIDED"},
        {PLANE_MODE_INITIALIZING, "INITIALISING"},
        {PLANE_MODE_TAKEOFF, "TAKEOFF"},
        {PLANE_MODE_THERMAL, "THERMAL"},
        {PLANE_MODE_AUTOLAND, "AUTOLAND"},
    });
}

QList<SimulatedMode> SimulatedArduPilotModes::rover()
{
    // The short names follow no single rule: STEERING is cut to "STER", but SIMPLE becomes "SMPL"
    // and SMART_RTL "SRTL". The rows are not sorted by number either: DOCK comes last although its
    // mode number is below CIRCLE's. Sorting them would change the order the simulated vehicle
    // reports.
    return modesFrom({
        {ROVER_MODE_MANUAL, "MANU"},
        {ROVER_MODE_ACRO, "ACRO"},
        {ROVER_MODE_STEERING, "STER"},
        {ROVER_MODE_HOLD, "HOLD"},
        {ROVER_MODE_LOITER, "LOIT"},
        {ROVER_MODE_FOLLOW, "FOLL"},
        {ROVER_MODE_SIMPLE, "SMPL"},
        {ROVER_MODE_CIRCLE, "CIRC"},
        {ROVER_MODE_AUTO, "AUTO"},
        {ROVER_MODE_RTL, "RTL"},
        {ROVER_MODE_SMART_RTL, "SRTL"},
        {ROVER_MODE_GUIDED, "GUID"},
        {ROVER_MODE_INITIALIZING, "INIT"},
        {ROVER_MODE_DOCK, "DOCK"},
    });
}

QList<SimulatedMode> SimulatedArduPilotModes::submarine()
{
    // Here each name equals its constant without the SUB_MODE_ prefix. A new row still needs its
    // name written out, since nothing generates it.
    return modesFrom({
        {SUB_MODE_STABILIZE, "STABILIZE"},
        {SUB_MODE_ACRO, "ACRO"},
        {SUB_MODE_ALT_HOLD, "ALT_HOLD"},
        {SUB_MODE_AUTO, "AUTO"},
        {SUB_MODE_GUIDED, "GUIDED"},
        {SUB_MODE_CIRCLE, "CIRCLE"},
        {SUB_MODE_SURFACE, "SURFACE"},
        {SUB_MODE_POSHOLD, "POSHOLD"},
        {SUB_MODE_MANUAL, "MANUAL"},
        {SUB_MODE_MOTORDETECT, "MOTORDETECT"},
        {SUB_MODE_SURFTRAK, "SURFTRAK"},
    });
}
