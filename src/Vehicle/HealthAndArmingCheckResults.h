#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// The health and arming checks one component reported in its last complete report.
struct HealthAndArmingCheckResults {
    struct Check {
        QString message;
        uint8_t logLevels = 0;
        // Bit n set: the check concerns navigation-mode group n.
        uint32_t modeGroups = 0;

        int externalLogLevel() const { return logLevels & 0x0F; }
    };

    static constexpr int modeGroupBits = 32;

    // A group outside the bit range, such as -1 for an unknown mode, gets every check.
    QList<Check> checks(int modeGroup) const
    {
        if (modeGroup < 0 || modeGroup >= modeGroupBits) {
            return allChecks;
        }
        QList<Check> result;
        for (const Check& check : allChecks) {
            if (check.modeGroups & (1u << modeGroup)) {
                result.append(check);
            }
        }
        return result;
    }

    QList<Check> allChecks;
};
