#include "ParsedEvent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace events::parser {

namespace {

constexpr int argumentBytes = sizeof(mavlink_event_t::arguments);
constexpr int bitsPerByte = 8;
// More decimals than a float holds only pads the text; the cap keeps a
// template from asking for megabytes of zeros.
constexpr long maxDecimals = 20;
const char* const trimmedCharacters = " \n\r\t\f\v";
constexpr double int64Limit = 9223372036854775808.0;

// The first of the characters at or after from that no backslash precedes.
size_t findUnescaped(const std::string& text, const char* characters, size_t from)
{
    for (size_t position = text.find_first_of(characters, from); position != std::string::npos;
         position = text.find_first_of(characters, position + 1)) {
        if (position == 0 || text[position - 1] != '\\') {
            return position;
        }
    }
    return std::string::npos;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(trimmedCharacters);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(trimmedCharacters);
    return text.substr(first, last - first + 1);
}

struct Placeholder {
    int argument = 0;
    int decimals = -1;
    std::string unit;
};

// "{n}", "{n:unit}", "{n:.d}", "{n:.dunit}" or "{nunit}", with n counted from 1.
bool readPlaceholder(const std::string& inside, int numArguments, Placeholder& placeholder)
{
    char* end = nullptr;
    const long number = std::strtol(inside.c_str(), &end, 0);
    if (end == inside.c_str() || number < 1 || number > numArguments) {
        return false;
    }
    placeholder.argument = static_cast<int>(number);
    const std::string rest(end);
    if (rest.empty() || rest[0] != ':') {
        placeholder.unit = rest;
        return true;
    }
    if (rest.size() > 1 && rest[1] == '.') {
        const char* decimalsStart = rest.c_str() + 2;
        char* decimalsEnd = nullptr;
        const long decimals = std::strtol(decimalsStart, &decimalsEnd, 10);
        if (decimalsEnd != decimalsStart) {
            placeholder.decimals = decimals < 0 ? -1 : static_cast<int>(std::min(decimals, maxDecimals));
            placeholder.unit = std::string(decimalsEnd);
            return true;
        }
    }
    placeholder.unit = rest.substr(1);
    return true;
}

} // namespace

ParsedEvent::ParsedEvent(const mavlink_event_t& event, const EventDefinition& definition, const FormatConfig& config)
    : _event(event)
    , _definition(definition)
    , _config(config)
{
}

int ParsedEvent::_argumentOffset(int index) const
{
    int offset = 0;
    for (int i = 0; i < index; ++i) {
        offset += baseTypeSize(_definition.arguments[static_cast<size_t>(i)].type);
    }
    return offset;
}

bool ParsedEvent::_argumentFits(int index) const
{
    if (index < 0 || index >= numArguments()) {
        return false;
    }
    const int size = baseTypeSize(_definition.arguments[static_cast<size_t>(index)].type);
    return _argumentOffset(index) + size <= argumentBytes;
}

uint64_t ParsedEvent::argumentValue(int index) const
{
    if (!_argumentFits(index)) {
        return 0;
    }
    const int offset = _argumentOffset(index);
    const int size = baseTypeSize(_definition.arguments[static_cast<size_t>(index)].type);
    uint64_t value = 0;
    for (int byte = size - 1; byte >= 0; --byte) {
        value = (value << bitsPerByte) | _event.arguments[offset + byte];
    }
    return value;
}

float ParsedEvent::_argumentFloat(int index) const
{
    const auto bits = static_cast<uint32_t>(argumentValue(index));
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint64_t ParsedEvent::argumentValueInt(int index) const
{
    if (!_argumentFits(index)) {
        return 0;
    }
    const uint64_t raw = argumentValue(index);
    switch (_definition.arguments[static_cast<size_t>(index)].type) {
    case BaseType::Int8:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(raw)));
    case BaseType::Int16:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(raw)));
    case BaseType::Int32:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
    case BaseType::Float: {
        const double value = std::trunc(static_cast<double>(_argumentFloat(index)));
        if (!std::isfinite(value) || value < -int64Limit || value >= int64Limit) {
            return 0;
        }
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    }
    default:
        return raw;
    }
}

std::string ParsedEvent::argumentText(int index, int decimals, const std::string& unit) const
{
    if (index < 0 || index >= numArguments()) {
        return std::string();
    }
    const ArgumentDefinition& argument = _definition.arguments[static_cast<size_t>(index)];
    if (argument.enumDefinition) {
        return _enumText(*argument.enumDefinition, index);
    }
    return _numberText(index, decimals, unit);
}

std::string ParsedEvent::_numberText(int index, int decimals, const std::string& unit) const
{
    const BaseType type = _definition.arguments[static_cast<size_t>(index)].type;
    if (type == BaseType::Invalid) {
        return "(unknown)";
    }
    const std::string shownUnit = unit == "m_v" ? "m" : unit;
    if (type == BaseType::Float) {
        const float value = _argumentFloat(index);
        if (!unit.empty() && _config.floatFormatter) {
            return _config.floatFormatter(value, decimals, unit);
        }
        std::ostringstream text;
        if (decimals >= 0) {
            text << std::fixed << std::setprecision(decimals);
        }
        text << value;
        return unit.empty() ? text.str() : text.str() + " " + shownUnit;
    }
    const uint64_t value = argumentValueInt(index);
    if (!unit.empty() && _config.integerFormatter) {
        return _config.integerFormatter(value, unit);
    }
    const std::string text =
        baseTypeIsSigned(type) ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
    return unit.empty() ? text : text + " " + shownUnit;
}

std::string ParsedEvent::_enumText(const EnumDefinition& enumDefinition, int index) const
{
    const BaseType type = _definition.arguments[static_cast<size_t>(index)].type;
    const uint64_t value = type == BaseType::Float ? 0 : argumentValueInt(index);
    const std::string unknown = "(unknown: " + std::to_string(value) + ")";
    if (!enumDefinition.isBitfield) {
        const auto entry = enumDefinition.entries.find(value);
        return entry == enumDefinition.entries.end() ? unknown : entry->second.description;
    }
    std::string text;
    const int bits = bitsPerByte * baseTypeSize(type);
    bool first = true;
    for (int bit = 0; bit < bits; ++bit) {
        const uint64_t mask = uint64_t(1) << bit;
        if (!(value & mask)) {
            continue;
        }
        if (!first) {
            text += enumDefinition.separator;
        }
        first = false;
        const auto entry = enumDefinition.entries.find(mask);
        text += entry == enumDefinition.entries.end() ? unknown : entry->second.description;
    }
    return text;
}

std::string ParsedEvent::formatText(const std::string& templateText) const
{
    std::string text = templateText;
    size_t plainStart = 0;
    size_t i = 0;
    // Puts the escaped plain stretch before [from, to) and the replacement in
    // place of it; returns where the replacement starts.
    const auto replace = [&](size_t from, size_t to, const std::string& replacement) {
        const std::string escaped = _config.escape(text.substr(plainStart, from - plainStart));
        text = text.substr(0, plainStart) + escaped + replacement + text.substr(to);
        return plainStart + escaped.size();
    };

    while (i < text.size()) {
        const char character = text[i];
        if (character == '\\') {
            text.erase(i, 1);
            ++i;
            continue;
        }
        if (character == '<') {
            const size_t nameEnd = findUnescaped(text, "> ", i + 1);
            const size_t openEnd = findUnescaped(text, ">", i + 1);
            if (nameEnd != std::string::npos && openEnd != std::string::npos) {
                const std::string tagName = text.substr(i + 1, nameEnd - i - 1);
                const std::string endTag = "</" + tagName + ">";
                const size_t endTagStart = text.find(endTag, nameEnd);
                if (endTagStart != std::string::npos && endTagStart > openEnd) {
                    std::string attributeName;
                    std::string attributeValue;
                    if (text[nameEnd] == ' ') {
                        const std::string attributes = text.substr(nameEnd + 1, openEnd - nameEnd - 1);
                        const size_t equals = attributes.find("=\"");
                        const size_t close = equals == std::string::npos
                                                 ? std::string::npos
                                                 : findUnescaped(attributes, "\"", equals + 2);
                        if (close != std::string::npos) {
                            attributeName = attributes.substr(0, equals);
                            attributeValue = attributes.substr(equals + 2, close - equals - 2);
                        }
                    }
                    const std::string content = text.substr(openEnd + 1, endTagStart - openEnd - 1);
                    const size_t after = endTagStart + endTag.size();
                    if (tagName == "profile") {
                        bool keep = true;
                        if (attributeName == "name" && !attributeValue.empty()) {
                            keep = attributeValue == "!" + _config.profile
                                       ? false
                                       : attributeValue[0] == '!' || attributeValue == _config.profile;
                        }
                        // Kept content is scanned like the text around it.
                        i = plainStart = replace(i, after, keep ? content : std::string());
                        continue;
                    }
                    std::string replacement;
                    if (tagName == "param") {
                        replacement = _config.paramFormatter(_config.escape(content));
                    } else if (tagName == "a") {
                        const std::string link =
                            attributeName == "href" && !attributeValue.empty() ? attributeValue : content;
                        replacement = _config.urlFormatter(_config.escape(content), link);
                    }
                    i = plainStart = replace(i, after, replacement) + replacement.size();
                    continue;
                }
            }
        }
        if (character == '{') {
            const size_t close = text.find('}', i + 1);
            Placeholder placeholder;
            if (close != std::string::npos &&
                readPlaceholder(text.substr(i + 1, close - i - 1), numArguments(), placeholder)) {
                const std::string replacement =
                    argumentText(placeholder.argument - 1, placeholder.decimals, placeholder.unit);
                i = plainStart = replace(i, close + 1, replacement) + replacement.size();
                continue;
            }
        }
        ++i;
    }
    text = text.substr(0, plainStart) + _config.escape(text.substr(plainStart));
    text = trimmed(text);
    return _config.postProcessor ? _config.postProcessor(text) : text;
}

} // namespace events::parser
