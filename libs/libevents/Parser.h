#pragma once

#include "Definitions.h"
#include "MAVLinkLib.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace events::parser {

class ParsedEvent;

// The event definitions of one component's events metadata files. Loading
// only adds: a second file adds to the first, and the first definition of
// an id stays. Not thread-safe.
class Parser
{
public:
    using ModeGroups = std::map<int32_t, std::set<uint32_t>>;

    // Longest message or description an event may have; a longer one is
    // refused at load, so that no file makes formatting an event costly.
    static constexpr size_t maxTemplateLength = 16384;

    // Never throws: an unreadable file, broken JSON or a malformed member
    // returns false, keeping what was added before the failing point.
    bool loadDefinitionsFile(const std::string& path);
    bool loadDefinitions(const nlohmann::json& definitions);

    bool hasDefinitions() const { return !_events.empty(); }

    // Null when the id has no definition. The event refers to this parser
    // and must not outlive it.
    std::unique_ptr<ParsedEvent> parse(const mavlink_event_t& event) const;

    FormatConfig& formatConfig() { return _formatConfig; }

    ModeGroups navigationModeGroups(uint8_t componentId) const;
    // Empty when the component lists none.
    std::set<std::string> supportedProtocols(uint8_t componentId) const;

    // An enum named by an argument type: "name" in the given namespace, or
    // "namespace::name".
    const EnumDefinition* findEnum(const std::string& enumNamespace, const std::string& type) const;

private:
    void _loadEnums(const std::string& enumNamespace, const nlohmann::json& enums);
    void _loadEvents(const std::string& eventNamespace, uint8_t componentId, const nlohmann::json& groups);
    void _loadModeGroups(uint8_t componentId, const nlohmann::json& navigationModeGroups);

    std::map<std::string, std::unique_ptr<EnumDefinition>> _enums;
    std::map<uint32_t, std::unique_ptr<EventDefinition>> _events;
    FormatConfig _formatConfig;
    std::map<uint8_t, std::set<std::string>> _supportedProtocols;
    std::map<uint8_t, ModeGroups> _navigationModeGroups;
};

} // namespace events::parser
