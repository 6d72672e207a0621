/*
 * Decodes the packed argument bytes of an event by its definition and expands message templates
 * into readable text. Access is layered: _argumentFits() guards the bounds, argumentValue()
 * assembles the bytes, argumentValueInt() and _argumentFloat() interpret them, and argumentText()
 * picks enum or number text. formatText() walks the template from left to right with TemplateScan
 * and sends plain text, tags and values through the hooks of FormatConfig. A placeholder needs
 * both startsWithArgumentNumber() and readPlaceholder() to accept its number, so the two must read
 * numbers alike.
 */
#include "ParsedEvent.h"

#include "TemplateScan.h"

#include <algorithm>
#include <cctype>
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
// 2 to the power of 63, which a double holds exactly; the largest int64_t is one less and would be
// rounded up to it.
constexpr double int64Limit = 9223372036854775808.0;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(trimmedCharacters);
    // Text made only of these characters ends here; substr() would throw if given npos as its
    // start.
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(trimmedCharacters);
    return text.substr(first, last - first + 1);
}

// The argument keeps the template's count from 1, and decimals of -1 means that none were given.
struct Placeholder {
    int argument = 0;
    int decimals = -1;
    std::string unit;
};

// "{n}", "{n:unit}", "{n:.d}", "{n:.dunit}" or "{nunit}", with n counted from 1.
bool readPlaceholder(const std::string& inside, int numArguments, Placeholder& placeholder)
{
    char* end = nullptr;
    // Base 0 also accepts hexadecimal and octal, so "010" is argument 8. A number too large for
    // long is clamped to its limit and fails the range test.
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
        // For "1:.2m" the rest is ":.2m", which gives 2 decimals and the unit "m". Without digits,
        // as in "1:.m", the whole ".m" becomes the unit.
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

constexpr int octalBase = 8;
constexpr int decimalBase = 10;
constexpr int hexadecimalBase = 16;
constexpr char lowerCaseBit = 0x20;

// The value of a digit in bases up to 16; 16 for any other character.
int digitValue(char character)
{
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    // In ASCII this bit turns 'A' into 'a' and leaves lower-case letters as they are, so 'F' and
    // 'f' both give 15.
    const char lower = static_cast<char>(character | lowerCaseBit);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + decimalBase : hexadecimalBase;
}

// Whether an argument number from 1 to numArguments starts at from, read
// as the standard string-to-long conversion with automatic base reads it.
// It reads no further than the number, so a brace that opens no placeholder
// costs nothing more.
bool startsWithArgumentNumber(const std::string& text, size_t from, int numArguments)
{
    size_t position = from;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    if (position < text.size() && text[position] == '+') {
        ++position;
    } else if (position < text.size() && text[position] == '-') {
        return false;
    }
    int base = decimalBase;
    if (position < text.size() && text[position] == '0') {
        // The prefix counts only when a hexadecimal digit follows; "0xg" is read as a plain 0,
        // which is no valid argument number.
        const bool hexadecimal = position + 2 < text.size() && (text[position + 1] | lowerCaseBit) == 'x' &&
                                 digitValue(text[position + 2]) < hexadecimalBase;
        base = hexadecimal ? hexadecimalBase : octalBase;
        position += hexadecimal ? 2 : 0;
    }
    uint64_t value = 0;
    bool digits = false;
    for (; position < text.size(); ++position) {
        const int digit = digitValue(text[position]);
        if (digit >= base) {
            break;
        }
        digits = true;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Leaving at the first excess keeps the value small, so a long run of digits cannot
        // overflow it.
        if (value > static_cast<uint64_t>(numArguments)) {
            return false;
        }
    }
    return digits && value >= 1;
}

} // namespace

ParsedEvent::ParsedEvent(const mavlink_event_t& event, const EventDefinition& definition, const FormatConfig& config)
    : _event(event)
    , _definition(definition)
    , _config(config)
{
}

// Arguments are packed without padding: after a uint8_t and a uint32_t the third starts at 1 + 4 =
// 5. The index must be in range, which _argumentFits() checks before it calls this.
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
    // The definition may describe more bytes than the message carries; an argument that would end
    // beyond them is refused whole, never read in part.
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
    // The bytes are little-endian, so the last one goes in first: 0x34 0x12 gives 0x12 and then
    // 0x1234, whatever the host's byte order.
    for (int byte = size - 1; byte >= 0; --byte) {
        value = (value << bitsPerByte) | _event.arguments[offset + byte];
    }
    return value;
}

float ParsedEvent::_argumentFloat(int index) const
{
    const auto bits = static_cast<uint32_t>(argumentValue(index));
    float value = 0;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0. An argument
    // that does not fit has the bits 0 and gives 0.0.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint64_t ParsedEvent::argumentValueInt(int index) const
{
    if (!_argumentFits(index)) {
        return 0;
    }
    const uint64_t raw = argumentValue(index);
    // Narrowing first extends the sign: the int8_t byte 0xFF is 255 in raw form but comes back as
    // 64 one-bits, which is -1 once cast to int64_t.
    switch (_definition.arguments[static_cast<size_t>(index)].type) {
    case BaseType::Int8:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(raw)));
    case BaseType::Int16:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(raw)));
    case BaseType::Int32:
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
    case BaseType::Float: {
        // Rounds toward zero, so -2.7 gives -2. NaN, infinities and values outside int64_t give 0,
        // because converting them would be undefined.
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
    // Only the built-in text shows "m_v" as "m"; the formatter hooks receive the unit as written.
    const std::string shownUnit = unit == "m_v" ? "m" : unit;
    if (type == BaseType::Float) {
        const float value = _argumentFloat(index);
        // The hook is used only for values with a unit; without one the stream formats the number.
        if (!unit.empty() && _config.floatFormatter) {
            return _config.floatFormatter(value, decimals, unit);
        }
        std::ostringstream text;
        // Without decimals the stream keeps its default of six significant digits, so 1234567
        // appears as 1.23457e+06.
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
    // The cast back matters for negative values: as an unsigned number -1 would print as
    // 18446744073709551615.
    const std::string text =
        baseTypeIsSigned(type) ? std::to_string(static_cast<int64_t>(value)) : std::to_string(value);
    return unit.empty() ? text : text + " " + shownUnit;
}

std::string ParsedEvent::_enumText(const EnumDefinition& enumDefinition, int index) const
{
    const BaseType type = _definition.arguments[static_cast<size_t>(index)].type;
    // A float cannot be matched with enum entries, so it is looked up as 0.
    const uint64_t value = type == BaseType::Float ? 0 : argumentValueInt(index);
    const std::string unknown = "(unknown: " + std::to_string(value) + ")";
    if (!enumDefinition.isBitfield) {
        const auto entry = enumDefinition.entries.find(value);
        return entry == enumDefinition.entries.end() ? unknown : entry->second.description;
    }
    std::string text;
    const int bits = bitsPerByte * baseTypeSize(type);
    bool first = true;
    // Entries are found by mask, not by bit number: value 5 joins the descriptions of entries 1
    // and 4 with the separator. The argument's own width limits the loop, and a value of 0 gives
    // empty text.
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
    TemplateScan text(templateText);
    const auto& escapeText = _config.escape;
    std::string output;
    std::string plain;
    // Plain text reaches the escape hook once, as a whole stretch, right
    // before whatever replaces the markup that ends it.
    const auto flushPlain = [&] {
        // The hook also runs on empty stretches, for instance between the placeholders of
        // "{1}{2}", so it has to cope with empty text.
        output += escapeText(plain);
        plain.clear();
    };

    size_t i = 0;
    while (i < templateText.size()) {
        if (text.isMasked(i)) {
            i = text.nextUnmasked(i);
            continue;
        }
        const char character = templateText[i];
        if (character == '\\') {
            // The next unmasked character is taken literally, so an escaped '{' or '<' starts no
            // markup. A backslash at the very end adds nothing.
            const size_t next = text.nextUnmasked(i + 1);
            if (next < templateText.size()) {
                plain += templateText[next];
            }
            i = next + 1;
            continue;
        }
        if (character == '<') {
            TemplateTag tag;
            if (text.readTag(i, tag)) {
                if (tag.name == "profile") {
                    bool keep = true;
                    if (tag.attributeName == "name" && !tag.attributeValue.empty()) {
                        // With the profile "dev", the name "dev" keeps the content and "!dev"
                        // drops it; "!normal" keeps it and "normal" drops it. A tag without a name
                        // is kept.
                        keep = tag.attributeValue == "!" + _config.profile
                                   ? false
                                   : tag.attributeValue[0] == '!' || tag.attributeValue == _config.profile;
                    }
                    flushPlain();
                    // Hiding the end tag stops it from showing up as plain text when the scan gets
                    // there. Continuing at the content's start lets placeholders and tags inside
                    // it take effect.
                    if (keep) {
                        // Kept content is scanned like the text around it.
                        text.hideRange(tag.endTagStart, tag.after);
                        i = tag.contentStart;
                    } else {
                        i = tag.after;
                    }
                    continue;
                }
                flushPlain();
                // The content is taken as it stands, so placeholders within these tags are not
                // expanded. A tag of any other name disappears together with its content.
                const std::string content = text.unmaskedText(tag.contentStart, tag.endTagStart);
                if (tag.name == "param") {
                    output += _config.paramFormatter(escapeText(content));
                } else if (tag.name == "a") {
                    const std::string link =
                        tag.attributeName == "href" && !tag.attributeValue.empty() ? tag.attributeValue : content;
                    output += _config.urlFormatter(escapeText(content), link);
                }
                i = tag.after;
                continue;
            }
        }
        if (character == '{') {
            const size_t close = text.findCloseBrace(i + 1);
            Placeholder placeholder;
            // The cheap number test comes first, so that the text between the braces is only built
            // for likely placeholders.
            if (close != std::string::npos && startsWithArgumentNumber(templateText, i + 1, numArguments()) &&
                readPlaceholder(text.unmaskedText(i + 1, close), numArguments(), placeholder)) {
                flushPlain();
                // The template counts from 1, while argumentText() counts from 0.
                output += argumentText(placeholder.argument - 1, placeholder.decimals, placeholder.unit);
                i = close + 1;
                continue;
            }
        }
        // A '<' or '{' that opened nothing valid also ends up here and is kept as an ordinary
        // character.
        plain += character;
        ++i;
    }
    flushPlain();
    // Trimming happens before the post-processor, so whitespace that the hook adds at the ends
    // stays.
    output = trimmed(output);
    return _config.postProcessor ? _config.postProcessor(output) : output;
}

} // namespace events::parser
