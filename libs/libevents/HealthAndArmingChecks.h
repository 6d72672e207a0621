#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace events {

namespace parser {
class ParsedEvent;
}

// Assembles a component's bursts of check events (arming summary, the
// failing checks, health summary) into results per chunk and publishes the
// merge of the newest result of every chunk. Not thread-safe.
class HealthAndArmingChecks
{
public:
    struct ModeGroup {
        std::string name;
        bool canArm = false;
        bool secondModeFlag = false;
    };

    struct HealthComponent {
        std::string name;
        std::string description;
        uint64_t bitmask = 0;
        bool healthPresent = false;
        bool healthError = false;
        bool healthWarning = false;
        bool armingError = false;
        bool armingWarning = false;
    };

    enum class CheckKind { Health, Arming };

    struct Check {
        CheckKind kind = CheckKind::Arming;
        std::string message;
        std::string description;
        // Bit n: navigation-mode group n.
        uint64_t affectedModeGroups = 0;
        uint8_t healthComponentIndex = 0;
        uint8_t logLevels = 0;
    };

    struct Results {
        // Indexed by the mode group's bit number.
        std::vector<ModeGroup> modeGroups;
        std::map<std::string, HealthComponent> healthComponents;
        std::vector<Check> checks;

        // The checks whose mask has bit (group mod 64) set, in order.
        std::vector<Check> checksForModeGroup(int group) const;
    };

    // True only when the event completed a burst and the results were rebuilt.
    bool handleEvent(const parser::ParsedEvent& event);
    // Abandons a burst in progress, for instance after lost events.
    void reset() { _expected = Expected::ArmingSummary; }

    const Results& results() const { return _results; }

private:
    // The numbers are those of the diagnostics.
    enum class Kind { ArmingSummary = 0, Check = 1, HealthSummary = 2, None = 3 };
    enum class Expected { ArmingSummary = 0, ChecksOrHealthSummary = 1 };

    static Kind _kindOf(const parser::ParsedEvent& event);
    void _handleArmingSummary(const parser::ParsedEvent& event);
    bool _handleHealthSummary(const parser::ParsedEvent& event);
    void _rebuildResults();

    Expected _expected = Expected::ArmingSummary;
    uint32_t _currentChunkId = 0;
    std::map<uint32_t, Results> _chunks;
    Results _results;
};

} // namespace events
