#pragma once

#include "MAVLinkLib.h"

#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <limits>

class FactGroup;

// Checks shared by the telemetry group tests. They report through QtTest,
// so a failure fails the calling test.
namespace FactGroupChecks {

// Messages a test feeds in order; a table column type.
using Messages = QVector<mavlink_message_t>;

// What a fact holds for a value not known.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Sender of every message the tests build.
constexpr uint8_t vehicleSystemId = 1;
constexpr uint8_t autopilotComponentId = 1;

// Runs the group's update tick now, as its timer does.
void tick(FactGroup& group);

// Hands each message to the group's hook, without a vehicle.
void feed(FactGroup& group, const Messages& messages);

// Every listed fact holds the expected raw value: NaN matches only NaN,
// numbers match to single precision, strings and bools exactly.
void verifyFacts(FactGroup& group, const QVariantMap& expected);

// The group registered exactly these facts in this order, each described by
// the group's metadata file and with its valueChanged batched to the tick.
void verifyRegistration(FactGroup& group, const QStringList& factNames);

} // namespace FactGroupChecks
