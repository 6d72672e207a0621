#include "VehicleParameterWrite.h"

#include "Fact.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTest>

namespace VehicleParameterWrite {

namespace {

// An upper bound that only ends a hung test.
constexpr int confirmWaitMs = TavTestWaits::arrivalMs;

} // namespace

bool setAndConfirm(Fact* fact, const QVariant& value)
{
    QSignalSpy confirmed(fact, &Fact::vehicleUpdated);
    const QVariant before = fact->rawValue();
    fact->setRawValue(value);
    // The value as the fact holds it, in its own type.
    const QVariant expected = fact->rawValue();
    if (expected == before) {
        return true;
    }
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& arguments : confirmed) {
                if (arguments.first() == expected && fact->rawValue() == expected) {
                    return true;
                }
            }
            return false;
        },
        confirmWaitMs);
}

} // namespace VehicleParameterWrite
