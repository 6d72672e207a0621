#pragma once

#include "Definitions.h"
#include "MAVLinkLib.h"

#include <cstdint>
#include <string>

namespace events::parser {

// One received EVENT joined with its definition. It refers to the
// definition and the format config of the parser that made it, and must
// not outlive that parser.
class ParsedEvent
{
public:
    ParsedEvent(const mavlink_event_t& event, const EventDefinition& definition, const FormatConfig& config);

    uint32_t id() const { return _event.id; }
    const std::string& name() const { return _definition.name; }
    const std::string& group() const { return _definition.group; }
    const std::string& type() const { return _definition.type; }
    const std::string& eventNamespace() const { return _definition.eventNamespace; }
    // MAVLink severity numbering, 0 emergency to 7 debug.
    uint8_t externalLogLevel() const { return _event.log_levels & 0x0F; }
    uint8_t logLevels() const { return _event.log_levels; }
    const mavlink_event_t& eventData() const { return _event; }
    const EventDefinition& definition() const { return _definition; }

    int numArguments() const { return static_cast<int>(_definition.arguments.size()); }
    // The raw little-endian bytes of an argument; 0 when it does not fit the 40 argument bytes.
    uint64_t argumentValue(int index) const;
    // Sign-extended for signed types, a float cut toward zero.
    uint64_t argumentValueInt(int index) const;

    std::string message() const { return formatText(_definition.message); }
    std::string description() const { return formatText(_definition.description); }
    std::string formatText(const std::string& text) const;
    // decimals -1: not given.
    std::string argumentText(int index, int decimals, const std::string& unit) const;

private:
    bool _argumentFits(int index) const;
    int _argumentOffset(int index) const;
    float _argumentFloat(int index) const;
    std::string _numberText(int index, int decimals, const std::string& unit) const;
    std::string _enumText(const EnumDefinition& enumDefinition, int index) const;

    mavlink_event_t _event;
    const EventDefinition& _definition;
    const FormatConfig& _config;
};

} // namespace events::parser
