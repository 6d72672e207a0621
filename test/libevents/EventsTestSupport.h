#pragma once

#include "libevents/Parser.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// What the library printed through its debug hook, newest last.
namespace EventsTestSupport {

std::vector<std::string>& debugLines();
bool printed(const std::string& line);

// Template shapes that cost a formatter more than their length when it
// reads ahead from every "<" or keeps what it built for each.
enum class HostileTemplate { LessThanRun, OpenTagRun, UnclosedTags, NestedProfiles, LessThansInProfiles };

// A template of the shape, length bytes or a little less. The nested
// profiles, all named "dev", hold one "x"; the profiles around less-thans
// hold a run of "< " and end right before a ">".
std::string hostileTemplate(HostileTemplate shape, size_t length);

// A parser loaded from inline JSON; false when the load fails.
bool load(events::parser::Parser& parser, const char* json);

// An EVENT with its arguments packed back to back, little-endian.
class EventBuilder
{
public:
    explicit EventBuilder(uint32_t id, uint8_t logLevels = 6)
    {
        _event.id = id;
        _event.log_levels = logLevels;
    }

    template<typename T>
    EventBuilder& add(T value)
    {
        std::memcpy(_event.arguments + _offset, &value, sizeof(value));
        _offset += sizeof(value);
        return *this;
    }

    mavlink_event_t event() const { return _event; }

private:
    mavlink_event_t _event{};
    size_t _offset = 0;
};

} // namespace EventsTestSupport
