#include "EventsTestSupport.h"

#include "libevents/DebugPrint.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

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
    static std::vector<std::string> lines;
    return lines;
}

bool printed(const std::string& line)
{
    return std::find(debugLines().begin(), debugLines().end(), line) != debugLines().end();
}

bool load(events::parser::Parser& parser, const char* json)
{
    const nlohmann::json definitions = nlohmann::json::parse(json, nullptr, false);
    return !definitions.is_discarded() && parser.loadDefinitions(definitions);
}

} // namespace EventsTestSupport
