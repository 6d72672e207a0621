/*
 * Builds actuator metadata as JSON text, partly from fixed fragments and partly in loops that
 * scale with a count. The quadcopter and hexacopter documents splice the same function, actuator
 * type and rotor column fragments together, so a change to one fragment reaches each document that
 * uses it. The generated documents repeat small entries to reach sizes nobody would write by hand.
 * Nothing here parses the result, so a misplaced comma shows only in the test that reads it;
 * write() puts a finished document on disk for tests that need a path.
 */
#include "ActuatorFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace ActuatorFixtures {

namespace {

// A member of the outer object rather than a document: key and value without enclosing braces or
// trailing comma, so whoever splices it in writes the commas around it. The labels of 101 to 106,
// 201 and 202 are the same texts the test vehicle serves as enumeration values of its function
// parameters; 400 has no entry there.
const QByteArray functions = R"(
    "functions_v1": {
        "101": {"label": "Motor 1"}, "102": {"label": "Motor 2"}, "103": {"label": "Motor 3"},
        "104": {"label": "Motor 4"}, "105": {"label": "Motor 5"}, "106": {"label": "Motor 6"},
        "201": {"label": "Servo 1", "note": {"text": "Set the tilt range first", "condition": "CA_AIRFRAME==0"}},
        "202": {"label": "Servo 2"},
        "400": {"label": "Landing Gear", "exclude-from-actuator-testing": true}
    })";

// Goes inside "mixer_v1", again without a trailing comma. The motor and servo ranges are wider
// than the labelled functions: 107 to 112 are motors by type but have no entry in the function
// table. CA_R_REV carries no ${i}, so the motors share one parameter and differ by bit.
const QByteArray actuatorTypes = R"(
    "actuator-types": {
        "DEFAULT": {"values": {"min": -1, "max": 1, "default-is-nan": true}},
        "motor": {"function-min": 101, "function-max": 112, "values": {"min": 0, "max": 1, "default": 0},
                  "per-item-parameters": [{"label": "Reversible", "name": "CA_R_REV", "show-as": "bitset"}]},
        "servo": {"function-min": 201, "function-max": 208, "label-index-offset": 1,
                  "values": {"min": -1, "max": 1, "default": 0, "reversible": true}}
    })";

// Completes a group object that is still open, after the comma that follows its last member. The
// ${i} stays in the text as it is; the vehicle's parameters count rotors from zero, so the first
// rotor's X position is CA_ROTOR0_PX. A positive KM means counter-clockwise, hence
// "true-if-positive" on a column named for that direction.
const QByteArray rotorColumns = R"(
    "per-item-parameters": [
        {"label": "Position X", "name": "CA_ROTOR${i}_PX", "function": "posx"},
        {"label": "Position Y", "name": "CA_ROTOR${i}_PY", "function": "posy"},
        {"label": "Position Z", "name": "CA_ROTOR${i}_PZ", "function": "posz", "advanced": true},
        {"label": "Direction CCW", "name": "CA_ROTOR${i}_KM", "function": "spin-dir", "show-as": "true-if-positive"},
        {"label": "Axis X", "name": "CA_ROTOR${i}_AX", "function": "axisx", "advanced": true},
        {"label": "Axis Y", "name": "CA_ROTOR${i}_AY", "function": "axisy", "advanced": true},
        {"label": "Axis Z", "name": "CA_ROTOR${i}_AZ", "function": "axisz", "advanced": true}
    ])";

// Five channels with a function parameter, a sixth without.
const QByteArray mainOutput = R"({
        "label": "PWM MAIN",
        "show-subgroups-if": "PWM_MAIN_EN>=1",
        "parameters": [
            {"label": "Enable", "name": "PWM_MAIN_EN", "function": "enable"},
            {"label": "Timer", "name": "PWM_MAIN_TIM0"}
        ],
        "subgroups": [{
            "label": "MAIN 1-6",
            "supported-actions": {
                "beep": {"actuator-types": ["motor"], "supported-if": "PWM_MAIN_EN==1"},
                "set-spin-direction1": {}
            },
            "parameters": [{"label": "Rate", "name": "PWM_MAIN_RATE", "function": "primary"}],
            "per-channel-parameters": [
                {"label": "Function", "name": "PWM_MAIN_FUNC${i}", "function": "function"},
                {"label": "Disarmed", "name": "PWM_MAIN_DIS${i}", "function": "disarmed", "show-if": "PWM_MAIN_EN==1"},
                {"label": "Rev Range", "name": "PWM_MAIN_REV", "index-offset": -1, "show-as": "bitset", "advanced": true}
            ],
            "channels": [
                {"label": "MAIN 1", "param-index": 1}, {"label": "MAIN 2", "param-index": 2},
                {"label": "MAIN 3", "param-index": 3}, {"label": "MAIN 4", "param-index": 4},
                {"label": "MAIN 6", "param-index": 6}, {"label": "MAIN 5", "param-index": 5}
            ]
        }]
    })";

// Two more channels, on a bank without an enable parameter.
const QByteArray auxOutput = R"({
        "label": "PWM AUX",
        "subgroups": [{
            "label": "AUX 1-2",
            "per-channel-parameters": [{"label": "Function", "name": "PWM_AUX_FUNC${i}", "function": "function"}],
            "channels": [{"label": "AUX 1", "param-index": 1}, {"label": "AUX 2", "param-index": 2}]
        }]
    })";

// The outputs argument is the inside of a JSON array: one object, or several with commas between
// them and none at the end.
QByteArray quadWithOutputs(const QByteArray& outputs)
{
    // The raw string closes and reopens at each fragment, and the commas around the fragments
    // stand in these pieces. The vehicle starts with CA_AIRFRAME 0 and CA_ROTOR_COUNT 4, which
    // meets the multirotor option with four rotors. The rule is keyed by the servo type's value:
    // CA_SV_CS0_TYPE starts at 1, which has the entry from 0 to 1, while 2 has the entry that
    // hides and disables the torque.
    return R"({
    "version": 1,
    "show-ui-if": "SYS_CTRL_ALLOC==1",
    "outputs_v1": [)" + outputs + R"(],)" + functions + R"(,
    "mixer_v1": {)" + actuatorTypes + R"(,
        "config": [
            {"option": "CA_AIRFRAME==0", "type": "multirotor", "title": "Multirotor",
             "help-url": "https://docs.example.org/multirotor",
             "actuators": [
                {"group-label": "Rotors", "count": "CA_ROTOR_COUNT", "actuator-type": "motor", "required": true,
                 "item-label-prefix": "Rotor ${i}",)" + rotorColumns + R"(},
                {"group-label": "Tilt servo", "count": 1, "actuator-type": "servo",
                 "parameters": [{"label": "Tilt limit", "name": "CA_SV_TL_MAXA"}],
                 "per-item-parameters": [
                    {"label": "Type", "name": "CA_SV_CS${i}_TYPE", "function": "type", "identifier": "servo-type"},
                    {"label": "Roll Torque", "name": "CA_SV_CS${i}_TRQ_R", "identifier": "servo-roll"},
                    {"label": "Trim", "value": [0.25]}
                 ]}
             ]},
            {"option": "CA_AIRFRAME==1", "type": "fixedwing", "title": "Fixed Wing",
             "actuators": [{"group-label": "Motors", "count": 1, "actuator-type": "motor"}]}
        ],
        "rules": [
            {"select-identifier": "servo-type", "apply-identifiers": ["servo-roll"],
             "items": {"1": [{"min": 0, "max": 1, "default": 0.5}], "2": [{"hidden": true, "disabled": true}]}}
        ]
    }
})";
}

} // namespace

QByteArray quadWithTiltServo()
{
    return quadWithOutputs(mainOutput);
}

QByteArray quadOverTwoOutputs()
{
    // The separator belongs here because neither bank ends in a comma.
    return quadWithOutputs(mainOutput + ",\n    " + auxOutput);
}

QByteArray coaxialHexacopter()
{
    // The rotor count is a number, so this geometry has six rotors although the vehicle's
    // CA_ROTOR_COUNT is 4. The option is the constant "true" and no output is listed, so neither
    // the airframe parameter nor a channel assignment plays a part.
    return R"({
    "outputs_v1": [],)" + functions + R"(,
    "mixer_v1": {)" + actuatorTypes + R"(,
        "config": [{"option": "true", "type": "multirotor", "title": "Coaxial Hexacopter",
                    "actuators": [{"group-label": "Rotors", "count": 6, "actuator-type": "motor",)"
           + rotorColumns + R"(}]}]
    }
})";
}

// The text is still well-formed JSON, so a reader gets past the syntax and meets the odd content
// itself.
QByteArray malformed()
{
    // The parameters named here exist on the test vehicle, apart from PWM_MAIN_FUNC2's like for a
    // channel whose index is the string "2", so the oddities lie in the metadata. Some counts
    // disagree on purpose of the case: three prefixes, three values and one value for four
    // actuators, and two rule items for one applied identifier.
    return R"({
    "outputs_v1": [{
        "label": "CAN",
        "parameters": [
            {"label": "First enable", "name": "PWM_MAIN_EN", "function": "enable"},
            {"label": "Second enable", "name": "PWM_MAIN_RATE", "function": "enable"},
            {"label": "Odd", "name": "PWM_MAIN_TIM0", "function": "sometimes"}
        ],
        "subgroups": [{
            "label": "ESCs",
            "supported-actions": {"beep": {}, "self-destruct": {}, "3d-mode-on": {}},
            "per-channel-parameters": [
                {"label": "Function", "name": "PWM_MAIN_FUNC${i}", "function": "function"},
                {"label": "Odd", "name": "PWM_MAIN_DIS${i}", "function": "sideways", "show-as": "upside-down"}
            ],
            "channels": [{"label": "ESC 1", "param-index": 1}, {"label": "ESC 2", "param-index": "2"}]
        }]
    }],
    "functions_v1": {
        "abc": {"label": "Letters"},
        "101": {"label": "Motor 1"},
        "102": {"label": ""},
        "103": {"label": "Motor 3"}
    },
    "mixer_v1": {
        "actuator-types": {"motor": {"function-min": 101, "function-max": 112}},
        "config": [{"option": "true", "title": "Odd",
            "actuators": [
                {"group-label": "Counted", "count": "CA_ROTOR_COUNT", "actuator-type": "motor"},
                {"group-label": "Fixed", "count": 4, "actuator-type": "motor",
                 "item-label-prefix": ["A", "B", "C"],
                 "per-item-parameters": [
                    {"label": "Three values", "value": [1, 2, 3]},
                    {"label": "One value", "value": [7]},
                    {"label": "Sideways", "name": "CA_ROTOR${i}_PX", "function": "sideways"}
                 ]}
            ]}],
        "rules": [{"select-identifier": "x", "apply-identifiers": ["y"],
                   "items": {"1": [{}, {}], "two": [{}], "2": [{"min": 0}]}}]
    }
})";
}

QByteArray bitsetChannels(int count)
{
    QByteArray channels;
    for (int i = 0; i < count; ++i) {
        // The literal is wrapped in a QByteArray because two plain character pointers cannot be
        // added. The index wraps after 15, so channel 16 gets param-index 0 again and channel 17
        // gets 1.
        channels += (i ? ", " : "") + QByteArray(R"({"label": "C", "param-index": )") + QByteArray::number(i % 16) + "}";
    }
    // The function parameter is spelled without ${i}, so the channels share it whatever their
    // index. With a count of zero the channel array is empty and the document still well-formed.
    return R"({"outputs_v1": [{"label": "PWM", "subgroups": [{
            "per-channel-parameters": [{"name": "PWM_MAIN_FUNC1", "function": "function"},
                                       {"name": "PWM_MAIN_REV", "show-as": "bitset"}],
            "channels": [)" + channels + R"(]}]}],
        "functions_v1": {}, "mixer_v1": {}})";
}

QByteArray manyMotors(int count)
{
    // Hides the fragment of the same name above; the labels here are numbered from 1 and not from
    // 101.
    QByteArray functions;
    for (int function = 1; function <= count; ++function) {
        functions += (function > 1 ? ", \"" : "\"") + QByteArray::number(function) + R"(": {"label": "Motor )" +
                     QByteArray::number(function) + "\"}";
    }
    // A group holds at most 255 actuators.
    QByteArray groups;
    // Takes 255 off until nothing is left: 600 motors become groups of 255, 255 and 90. Only the
    // first group sees left equal to count, and so goes without a leading comma.
    for (int left = count; left > 0; left -= 255) {
        groups += (left < count ? ", " : "") + QByteArray(R"({"group-label": "Rotors", "count": )") +
                  QByteArray::number(std::min(left, 255)) + R"(, "actuator-type": "motor"})";
    }
    // The motor type ends exactly at count, so the functions with a label and the functions of the
    // type are the same set.
    return R"({"outputs_v1": [{"label": "PWM", "subgroups": [{
            "per-channel-parameters": [{"name": "PWM_MAIN_FUNC${i}", "function": "function"}],
            "channels": [{"label": "MAIN 1", "param-index": 1}]}]}],
        "functions_v1": {)" + functions + R"(},
        "mixer_v1": {"actuator-types": {"motor": {"function-min": 1, "function-max": )" + QByteArray::number(count) +
           R"(}},
            "config": [{"option": "true", "type": "multirotor", "title": "Many", "actuators": [)" + groups + R"(]}]}})";
}

// With a width above 1 the ranges overlap: at width 3, function 3 lies in t000 (1 to 3), t001 (2
// to 4) and t002 (3 to 5).
QByteArray manyTypes(int count, int width)
{
    constexpr int lastFunction = 65535;
    QByteArray functions;
    QByteArray types;
    QByteArray groups;
    for (int k = 0; k < count; ++k) {
        const QByteArray separator = k ? ", " : "";
        const QByteArray function = QByteArray::number(k + 1);
        // Padded to three digits so that names sort in the order of k up to t999; without the
        // zeros "t10" would come before "t2".
        const QByteArray name = QStringLiteral("t%1").arg(k, 3, 10, QLatin1Char('0')).toLatin1();
        functions += separator + "\"" + function + R"(": {"label": "Output )" + function + "\"}";
        // The range starts at k + 1, so ending at k + width makes it width functions long. Only
        // the end is capped: type 0 with a width of 70000 runs from 1 to 65535.
        types += separator + "\"" + name + R"(": {"function-min": )" + function + R"(, "function-max": )" +
                 QByteArray::number(std::min(k + width, lastFunction)) + "}";
        groups += separator + R"({"group-label": "One", "count": 1, "actuator-type": ")" + name + "\"}";
    }
    return R"({"outputs_v1": [{"label": "PWM", "subgroups": [{
            "per-channel-parameters": [{"name": "PWM_MAIN_FUNC${i}", "function": "function"}],
            "channels": [{"label": "MAIN 1", "param-index": 1}]}]}],
        "functions_v1": {)" + functions + R"(},
        "mixer_v1": {"actuator-types": {)" + types + R"(},
            "config": [{"option": "true", "type": "multirotor", "title": "Many", "actuators": [)" + groups + R"(]}]}})";
}

// An existing file of that name is overwritten. The file lives in the temporary directory, so dir
// has to outlive the use of the path unless its automatic removal is switched off.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, so a truncated document is not handed out as if it
    // were whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        // The null string is the only sign of failure; callers have to check for it before they
        // use the path.
        return QString();
    }
    // The file is closed as it leaves scope here, which flushes the content before the caller can
    // open the path.
    return path;
}

} // namespace ActuatorFixtures
