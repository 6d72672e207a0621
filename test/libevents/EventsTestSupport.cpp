/*
 * Helpers for the event tests: they catch what the library prints, build costly templates and load
 * definitions. Printed lines go into one list, which printed searches for an exact match, line
 * break included.
 */
#include "EventsTestSupport.h"

#include "libevents/DebugPrint.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Defines the library's debug hook, so its output lands in the list. Text beyond 255 characters is
// cut.
void tav_events_parser_debug_printf(const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    EventsTestSupport::debugLines().emplace_back(buffer);
}

namespace EventsTestSupport {

std::vector<std::string>& debugLines()
{
    // Lives until the program ends, so a test has to clear it before relying on printed.
    static std::vector<std::string> lines;
    return lines;
}

bool printed(const std::string& line)
{
    return std::find(debugLines().begin(), debugLines().end(), line) != debugLines().end();
}

namespace {

const std::string profileOpening = "<profile name=\"dev\">";
const std::string profileEnd = "</profile>";

std::string nestedProfiles(const std::string& content, size_t depth)
{
    std::string text;
    for (size_t level = 0; level < depth; ++level) {
        text += profileOpening;
    }
    text += content;
    for (size_t level = 0; level < depth; ++level) {
        text += profileEnd;
    }
    return text;
}

} // namespace

std::string hostileTemplate(HostileTemplate shape, size_t length)
{
    const std::string closing = " >";
    std::string text;
    switch (shape) {
    // Needs a length of at least 2, or the unsigned subtraction wraps.
    case HostileTemplate::LessThanRun:
        text.assign(length - closing.size(), '<');
        return text + closing;
    case HostileTemplate::OpenTagRun:
        while (text.size() + 2 + closing.size() <= length) {
            text += "<a";
        }
        return text + closing;
    case HostileTemplate::UnclosedTags:
        // Each name differs, so nothing learnt about one end tag helps the next.
        for (int tag = 0;; ++tag) {
            const std::string opening = "<t" + std::to_string(tag) + ">";
            if (text.size() + opening.size() > length) {
                return text;
            }
            text += opening;
        }
    case HostileTemplate::NestedProfiles:
        // One level takes 20 + 10 bytes. A length of 100 gives 99 / 30 = 3 levels, 91 bytes with
        // the x.
        return nestedProfiles("x", (length - 1) / (profileOpening.size() + profileEnd.size()));
    case HostileTemplate::LessThansInProfiles: {
        // Half the length in profiles, whose end tags are hidden by the
        // time each "<" looks for the ">" after them.
        const size_t depth = length / 2 / (profileOpening.size() + profileEnd.size());
        // With length 100 the depth is 50 / 30 = 1, which leaves (100 - 30 - 1) / 2 = 34 pairs, 99
        // bytes in all.
        const size_t lessThans = (length - depth * (profileOpening.size() + profileEnd.size()) - 1) / 2;
        std::string content;
        for (size_t lessThan = 0; lessThan < lessThans; ++lessThan) {
            content += "< ";
        }
        return nestedProfiles(content, depth) + ">";
    }
    }
    return text;
}

bool load(events::parser::Parser& parser, const char* json)
{
    // The false turns a parse error into a discarded value instead of an exception.
    const nlohmann::json definitions = nlohmann::json::parse(json, nullptr, false);
    return !definitions.is_discarded() && parser.loadDefinitions(definitions);
}

} // namespace EventsTestSupport
