/*
 * Collects a burst of check events in an entry of _chunks and publishes a merged copy in _results
 * when the burst closes. handleEvent() classifies each event and holds it against _expected, which
 * has two states. An arming summary opens a chunk, checks are appended to it, and a health summary
 * with the same chunk id fills in the health flags and triggers the rebuild. Arguments are read by
 * position, so their order in the event definitions matters.
 */
#include "HealthAndArmingChecks.h"

#include "DebugPrint.h"
#include "ParsedEvent.h"

namespace events {

namespace {

constexpr int modeGroupBits = 64;
// Positions read: 0 chunk id, 1 arming errors, 2 arming warnings, 3 the modes that can arm, 4 the
// second mode flag.
constexpr int armingSummaryArguments = 5;
// Positions read: 0 chunk id, 1 present, 2 errors, 3 warnings.
constexpr int healthSummaryArguments = 4;
// Bounds on what a vehicle can make us keep: a burst never ends without its
// health summary, and chunk ids come from the vehicle.
constexpr size_t maxChecksPerBurst = 1000;
constexpr size_t maxChunks = 256;

// The bit number of the highest set bit; 0 for 0 and 1.
size_t highestBit(uint64_t value)
{
    size_t bit = 0;
    while (value >>= 1) {
        ++bit;
    }
    return bit;
}

} // namespace

std::vector<HealthAndArmingChecks::Check> HealthAndArmingChecks::Results::checksForModeGroup(int group) const
{
    // Keeps the shift within 0 to 63 for negative groups too: 70 gives 6 and -1 gives 63. A single
    // modulo would leave -1, and shifting by that is undefined.
    const int bit = ((group % modeGroupBits) + modeGroupBits) % modeGroupBits;
    std::vector<Check> selected;
    for (const Check& check : checks) {
        if (check.affectedModeGroups & (uint64_t(1) << bit)) {
            selected.push_back(check);
        }
    }
    return selected;
}

HealthAndArmingChecks::Kind HealthAndArmingChecks::_kindOf(const parser::ParsedEvent& event)
{
    const bool arming = event.group() == "arming_check";
    const bool health = event.group() == "health";
    if (!arming && !health) {
        return Kind::None;
    }
    if (event.type() == "summary") {
        return arming ? Kind::ArmingSummary : Kind::HealthSummary;
    }
    // Any other type in these two groups is None, which leaves a burst in progress untouched.
    return event.type().empty() ? Kind::Check : Kind::None;
}

bool HealthAndArmingChecks::handleEvent(const parser::ParsedEvent& event)
{
    const Kind kind = _kindOf(event);
    if (kind == Kind::None) {
        return false;
    }
    // A health summary fits right after the arming summary, since a burst may hold no checks at
    // all.
    const bool fits = _expected == Expected::ArmingSummary ? kind == Kind::ArmingSummary
                                                           : kind != Kind::ArmingSummary;
    if (!fits) {
        // An arming summary out of turn is only logged and then opens a new burst below. A check
        // or health summary without an open burst is dropped.
        if (kind == Kind::ArmingSummary) {
            tav_events_parser_debug_printf("Unexpected ArmingCheckSummary event, resetting. Expected: %i\n",
                                           static_cast<int>(_expected));
        } else {
            tav_events_parser_debug_printf("Unexpected event, resetting. Expected: %i, got %i\n",
                                           static_cast<int>(_expected), static_cast<int>(kind));
            _expected = Expected::ArmingSummary;
            return false;
        }
    }

    switch (kind) {
    case Kind::ArmingSummary:
        _handleArmingSummary(event);
        return false;
    case Kind::Check: {
        // The entry exists already, because a check only fits after _handleArmingSummary() has
        // created it. Once the limit is hit, the rest of the burst no longer fits and is dropped.
        if (_chunks[_currentChunkId].checks.size() >= maxChecksPerBurst) {
            tav_events_parser_debug_printf("Too many checks in one burst, resetting\n");
            _expected = Expected::ArmingSummary;
            return false;
        }
        Check check;
        check.kind = event.group() == "health" ? CheckKind::Health : CheckKind::Arming;
        check.message = event.message();
        check.description = event.description();
        check.affectedModeGroups = event.argumentValueInt(0);
        check.healthComponentIndex = static_cast<uint8_t>(event.argumentValueInt(1));
        check.logLevels = event.logLevels();
        _chunks[_currentChunkId].checks.push_back(std::move(check));
        return false;
    }
    case Kind::HealthSummary:
        return _handleHealthSummary(event);
    case Kind::None:
        break;
    }
    return false;
}

void HealthAndArmingChecks::_handleArmingSummary(const parser::ParsedEvent& event)
{
    // Set before the early returns, so that an unusable summary leaves no burst open and the
    // checks after it are not added to an older chunk.
    _expected = Expected::ArmingSummary;
    const std::vector<parser::ArgumentDefinition>& arguments = event.definition().arguments;
    if (event.numArguments() < armingSummaryArguments || !arguments[1].enumDefinition ||
        !arguments[3].enumDefinition) {
        return;
    }
    const auto chunkId = static_cast<uint32_t>(event.argumentValueInt(0));
    // Ids already known still pass at the limit, so existing chunks keep being renewed.
    if (_chunks.size() >= maxChunks && !_chunks.count(chunkId)) {
        tav_events_parser_debug_printf("Too many chunks, ignoring chunk %u\n", chunkId);
        return;
    }
    _currentChunkId = chunkId;
    Results& chunk = _chunks[_currentChunkId];
    // Drops the chunk's previous checks and flags; _results keeps its published copy until the
    // next rebuild.
    chunk = Results();

    const uint64_t canArm = event.argumentValueInt(3);
    const uint64_t secondModeFlag = event.argumentValueInt(4);
    for (const auto& [value, entry] : arguments[3].enumDefinition->entries) {
        // The enum values are masks: 4 goes to index 2, and with canArm = 5 the test 4 & 5 is
        // nonzero, so that group can arm. Indexes without an entry keep an empty name and false
        // flags.
        const size_t index = highestBit(value);
        if (chunk.modeGroups.size() < index + 1) {
            chunk.modeGroups.resize(index + 1);
        }
        chunk.modeGroups[index] = ModeGroup{entry.name, (value & canArm) != 0, (value & secondModeFlag) != 0};
    }

    const uint64_t armingErrors = event.argumentValueInt(1);
    const uint64_t armingWarnings = event.argumentValueInt(2);
    for (const auto& [value, entry] : arguments[1].enumDefinition->entries) {
        // Entries come in ascending order of value, so of two with the same name the lower one
        // stays.
        if (chunk.healthComponents.count(entry.name)) {
            continue;
        }
        HealthComponent component;
        component.name = entry.name;
        component.description = entry.description;
        component.bitmask = value;
        component.armingError = (value & armingErrors) != 0;
        component.armingWarning = (value & armingWarnings) != 0;
        chunk.healthComponents.emplace(entry.name, std::move(component));
    }
    _expected = Expected::ChecksOrHealthSummary;
}

bool HealthAndArmingChecks::_handleHealthSummary(const parser::ParsedEvent& event)
{
    const auto chunkId = static_cast<uint32_t>(event.argumentValueInt(0));
    // Flags meant for another chunk must not land in this one, so the burst is abandoned and
    // nothing is published.
    if (event.numArguments() < healthSummaryArguments || chunkId != _currentChunkId) {
        tav_events_parser_debug_printf("Unexpected chunk id, resetting. Expected: %i, got %i\n",
                                       static_cast<int>(_currentChunkId), static_cast<int>(chunkId));
        _expected = Expected::ArmingSummary;
        return false;
    }
    const uint64_t present = event.argumentValueInt(1);
    const uint64_t errors = event.argumentValueInt(2);
    const uint64_t warnings = event.argumentValueInt(3);
    // The masks were stored by the arming summary, which is why it has to come first.
    for (auto& [name, component] : _chunks[_currentChunkId].healthComponents) {
        component.healthPresent = (component.bitmask & present) != 0;
        component.healthError = (component.bitmask & errors) != 0;
        component.healthWarning = (component.bitmask & warnings) != 0;
    }
    _rebuildResults();
    _expected = Expected::ArmingSummary;
    return true;
}

void HealthAndArmingChecks::_rebuildResults()
{
    // Built from scratch each time, because the old contents of a renewed chunk could not be taken
    // out of an existing merge.
    _results = Results();
    for (const auto& [chunkId, chunk] : _chunks) {
        if (_results.modeGroups.empty()) {
            _results.modeGroups = chunk.modeGroups;
        } else if (_results.modeGroups.size() != chunk.modeGroups.size()) {
            tav_events_parser_debug_printf("Unexpected different number of modes. Expected: %i, got %i\n",
                                           static_cast<int>(_results.modeGroups.size()),
                                           static_cast<int>(chunk.modeGroups.size()));
        } else {
            for (size_t i = 0; i < chunk.modeGroups.size(); ++i) {
                // A group can arm only if the chunks merged here agree: true and false give false.
                // The component flags below work the other way round, where one chunk is enough to
                // set them.
                _results.modeGroups[i].canArm = _results.modeGroups[i].canArm && chunk.modeGroups[i].canArm;
                _results.modeGroups[i].secondModeFlag =
                    _results.modeGroups[i].secondModeFlag && chunk.modeGroups[i].secondModeFlag;
            }
        }

        if (_results.healthComponents.empty()) {
            _results.healthComponents = chunk.healthComponents;
        } else {
            for (const auto& [name, component] : chunk.healthComponents) {
                const auto published = _results.healthComponents.find(name);
                if (published == _results.healthComponents.end()) {
                    _results.healthComponents.emplace(name, component);
                    continue;
                }
                HealthComponent& merged = published->second;
                merged.healthPresent = merged.healthPresent || component.healthPresent;
                merged.healthError = merged.healthError || component.healthError;
                merged.healthWarning = merged.healthWarning || component.healthWarning;
                merged.armingError = merged.armingError || component.armingError;
                merged.armingWarning = merged.armingWarning || component.armingWarning;
                // The flags now come from several chunks, so no single mask is kept for the
                // component.
                merged.bitmask = 0;
            }
        }
        // Checks are ordered by ascending chunk id and keep their order within a chunk.
        _results.checks.insert(_results.checks.end(), chunk.checks.begin(), chunk.checks.end());
    }
}

} // namespace events
