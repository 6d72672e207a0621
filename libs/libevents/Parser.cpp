/*
 * Turns events metadata in JSON into lookup tables and joins received events with them. The
 * helpers at the top convert keys and values and throw on malformed input; loadDefinitions catches
 * what they throw and returns false. Loading makes two passes, enums first, because _loadEvents
 * resolves argument types through findEnum as it goes. Definitions are owned by the tables through
 * heap pointers, so the references that parse hands to a ParsedEvent and the enum pointers inside
 * arguments hold while later files add more. An event can only be parsed once its definition is
 * loaded.
 */
#include "Parser.h"

#include "DebugPrint.h"
#include "ParsedEvent.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

using json = nlohmann::json;

namespace events::parser {

namespace {

// An event id holds the component id in its top 8 bits and the event number in the low 24.
constexpr int componentIdShift = 24;
constexpr uint32_t eventNumberMask = 0xFFFFFF;
constexpr int64_t firstVersion = 1;
// Mode groups index bit masks; a group number beyond int32 is no group.
constexpr uint64_t maxModeGroup = std::numeric_limits<int32_t>::max();

// A key read like strtoul in base 10: leading white space and a sign are
// accepted and reading stops at the first other character; no digit or a
// value beyond the key's width fails.
uint64_t decimalKey(const std::string& key, uint64_t max)
{
    size_t i = 0;
    while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) {
        negative = key[i] == '-';
        ++i;
    }
    // Covers an empty key, a lone sign and text with no leading digit. Text after the digits is
    // ignored, so "12abc" reads as 12.
    if (i >= key.size() || !std::isdigit(static_cast<unsigned char>(key[i]))) {
        throw std::invalid_argument("not a decimal key: \"" + key + "\"");
    }
    uint64_t value = 0;
    for (; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) {
        const auto digit = static_cast<uint64_t>(key[i] - '0');
        // Tests before multiplying, so value never wraps. With max 4294967295 and value 429496729,
        // a digit 5 passes because (max - 5) / 10 is 429496729, while a digit 6 gives 429496728
        // and throws. max must be at least 9, or max - digit would itself wrap.
        if (value > (max - digit) / 10) {
            throw std::out_of_range("decimal key out of range: \"" + key + "\"");
        }
        value = value * 10 + digit;
    }
    // Two's complement negation cut to the key's width: "-1" with a 32-bit max gives 4294967295.
    // The mask works only because callers pass a max of the form 2^n - 1.
    return negative ? (~value + 1) & max : value;
}

// A JSON number cut toward zero; a value outside [min, max] fails the load.
int64_t integerOf(const json& value, int64_t min, int64_t max, bool booleanAllowed = false)
{
    // Without booleanAllowed, true and false reach the final throw, since the library does not
    // count booleans as numbers.
    if (booleanAllowed && value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Must come before the is_number_integer test, which is also true for unsigned values:
    // 18446744073709551615 read as int64_t would turn into -1 and could pass the range check. Only
    // max is compared here, which is enough as long as min is not above zero.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(max)) {
            throw std::out_of_range("number out of range: " + value.dump());
        }
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number < min || number > max) {
            throw std::out_of_range("number out of range: " + value.dump());
        }
        return number;
    }
    if (value.is_number_float()) {
        // The bounds are well inside the exactly representable doubles.
        const double number = std::trunc(value.get<double>());
        // The finite test is needed because NaN compares false with both bounds, and converting it
        // to an integer is undefined. Truncation comes first, so with a max of 2147483647 the
        // value 2147483647.9 is still accepted.
        if (!std::isfinite(number) || number < static_cast<double>(min) || number > static_cast<double>(max)) {
            throw std::out_of_range("number out of range: " + value.dump());
        }
        return static_cast<int64_t>(number);
    }
    throw std::invalid_argument("not a number");
}

// A missing key throws from at(). The type check matters because items() also walks arrays, using
// the positions "0", "1" and so on as keys, which would then be taken for ids or names. The result
// refers into parent.
const json& objectAt(const json& parent, const char* key)
{
    const json& member = parent.at(key);
    if (!member.is_object()) {
        throw std::invalid_argument(std::string("not an object: ") + key);
    }
    return member;
}

// A range loop over a JSON object would visit its values and one over a plain number the number
// itself, so anything but an array is refused here.
const json& asArray(const json& value)
{
    if (!value.is_array()) {
        throw std::invalid_argument("not an array");
    }
    return value;
}

const json& arrayAt(const json& parent, const char* key)
{
    return asArray(parent.at(key));
}

// Only an absent key gives the empty string; a key that is present with null or a number throws
// and fails the load.
std::string optionalString(const json& parent, const char* key)
{
    return parent.contains(key) ? parent.at(key).get<std::string>() : std::string();
}

} // namespace

bool Parser::loadDefinitionsFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    // With exceptions switched off, a syntax error comes back as a discarded value instead of
    // being thrown.
    const json definitions = json::parse(file, nullptr, false);
    if (definitions.is_discarded()) {
        return false;
    }
    return loadDefinitions(definitions);
}

bool Parser::loadDefinitions(const json& definitions)
{
    try {
        // The version is cut toward zero before the comparison: 1.9 counts as 1 and is accepted,
        // 0.9 counts as 0 and is refused.
        if (!definitions.is_object() || !definitions.contains("version") ||
            integerOf(definitions.at("version"), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max()) < firstVersion) {
            return false;
        }
        if (!definitions.contains("components")) {
            return true;
        }
        const json& components = objectAt(definitions, "components");
        // Events may use the enums of any component.
        for (const auto& component : components.items()) {
            if (component.value().contains("namespace") && component.value().contains("enums")) {
                _loadEnums(component.value().at("namespace").get<std::string>(), objectAt(component.value(), "enums"));
            }
        }
        for (const auto& component : components.items()) {
            const json& definition = component.value();
            // Skipped before its key is converted, so a component without a namespace may have a
            // key that is not a number and still not fail the load.
            if (!definition.contains("namespace")) {
                continue;
            }
            const std::string componentNamespace = definition.at("namespace").get<std::string>();
            // The key is read as 32 bits and its low 8 are kept, so "257" gives component 1.
            const auto componentId =
                static_cast<uint8_t>(decimalKey(component.key(), std::numeric_limits<uint32_t>::max()));
            if (definition.contains("event_groups")) {
                _loadEvents(componentNamespace, componentId, objectAt(definition, "event_groups"));
            }
            if (definition.contains("supported_protocols")) {
                // Creates the set on first use and otherwise extends it, so protocols from several
                // files accumulate.
                std::set<std::string>& protocols = _supportedProtocols[componentId];
                for (const json& protocol : arrayAt(definition, "supported_protocols")) {
                    protocols.insert(protocol.get<std::string>());
                }
            }
            if (definition.contains("navigation_mode_groups")) {
                _loadModeGroups(componentId, objectAt(definition, "navigation_mode_groups"));
            }
        }
        return true;
    } catch (const std::exception&) {
        // JSON type and member errors and malformed numbers alike.
        return false;
    }
}

void Parser::_loadEnums(const std::string& enumNamespace, const json& enums)
{
    for (const auto& member : enums.items()) {
        const json& definition = member.value();
        auto enumDefinition = std::make_unique<EnumDefinition>();
        enumDefinition->name = member.key();
        enumDefinition->enumNamespace = enumNamespace;
        enumDefinition->type = baseTypeFromString(definition.at("type").get<std::string>());
        enumDefinition->description = optionalString(definition, "description");
        if (definition.contains("is_bitfield")) {
            enumDefinition->isBitfield = definition.at("is_bitfield").get<bool>();
        }
        if (definition.contains("separator")) {
            enumDefinition->separator = definition.at("separator").get<std::string>();
        }
        // The members above have already been read, so a malformed one fails the whole load even
        // for an enum that is then dropped. Entries of a dropped enum are not looked at.
        if (enumDefinition->type == BaseType::Invalid) {
            continue;
        }
        if (definition.contains("entries")) {
            for (const auto& entry : objectAt(definition, "entries").items()) {
                // Keys use the full 64 bits, so "-1" becomes 18446744073709551615, the same form
                // argumentValueInt gives a signed argument of -1.
                const uint64_t value = decimalKey(entry.key(), std::numeric_limits<uint64_t>::max());
                // Both members are required for an entry, while the description of the enum itself
                // may be absent.
                EnumEntry enumEntry{entry.value().at("name").get<std::string>(),
                                    entry.value().at("description").get<std::string>()};
                enumDefinition->entries.emplace(value, std::move(enumEntry));
            }
        }
        const std::string key = enumNamespace + "::" + member.key();
        // The first enum under a key stays and a later one is discarded. Replacing it would leave
        // dangling the pointers that already loaded event arguments hold.
        _enums.emplace(key, std::move(enumDefinition));
    }
}

void Parser::_loadEvents(const std::string& eventNamespace, uint8_t componentId, const json& groups)
{
    for (const auto& group : groups.items()) {
        for (const auto& event : objectAt(group.value(), "events").items()) {
            const json& definition = event.value();
            const auto eventNumber =
                static_cast<uint32_t>(decimalKey(event.key(), std::numeric_limits<uint32_t>::max()));
            auto eventDefinition = std::make_unique<EventDefinition>();
            eventDefinition->eventNamespace = eventNamespace;
            // Component 1 with event number 5 gives 16777221. The cast to uint32_t comes before
            // the shift because a uint8_t would be promoted to int, where 200 << 24 does not fit.
            // Bits of the number above the low 24 are dropped so that they cannot change the
            // component.
            eventDefinition->id = (static_cast<uint32_t>(componentId) << componentIdShift) |
                                  (eventNumber & eventNumberMask);
            eventDefinition->group = group.key();
            eventDefinition->name = definition.at("name").get<std::string>();
            eventDefinition->message = definition.at("message").get<std::string>();
            eventDefinition->description = optionalString(definition, "description");
            eventDefinition->type = optionalString(definition, "type");
            if (definition.contains("instance_arg_index")) {
                eventDefinition->instanceArgIndex = static_cast<int32_t>(
                    integerOf(definition.at("instance_arg_index"), std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max()));
            }
            // An invalid event is only left out, and loading goes on with the next one. Its
            // arguments are still read, so a malformed argument fails the load all the same.
            bool valid = true;
            for (const std::string* text : {&eventDefinition->message, &eventDefinition->description}) {
                if (text->size() > maxTemplateLength) {
                    tav_events_parser_debug_printf("event %s: text of %zu bytes longer than %zu, refused\n",
                                                   eventDefinition->name.c_str(), text->size(), maxTemplateLength);
                    valid = false;
                }
            }
            if (definition.contains("arguments")) {
                for (const json& argument : arrayAt(definition, "arguments")) {
                    ArgumentDefinition argumentDefinition;
                    argumentDefinition.name = argument.at("name").get<std::string>();
                    const std::string type = argument.at("type").get<std::string>();
                    argumentDefinition.description = optionalString(argument, "description");
                    argumentDefinition.type = baseTypeFromString(type);
                    // A type that is no base type is looked up as an enum, first loaded by the
                    // earlier pass, and the argument takes over that enum's base type. If neither
                    // matches, the event is dropped. The enum pointer is borrowed from _enums.
                    if (argumentDefinition.type == BaseType::Invalid) {
                        argumentDefinition.enumDefinition = findEnum(eventNamespace, type);
                        if (argumentDefinition.enumDefinition) {
                            argumentDefinition.type = argumentDefinition.enumDefinition->type;
                        } else {
                            valid = false;
                        }
                    }
                    eventDefinition->arguments.push_back(std::move(argumentDefinition));
                }
            }
            if (valid) {
                // A refused event does not occupy its id, so a later definition with the same id
                // can still be stored.
                _events.emplace(eventDefinition->id, std::move(eventDefinition));
            }
        }
    }
}

void Parser::_loadModeGroups(uint8_t componentId, const json& navigationModeGroups)
{
    // Creates the component's entry even if its groups turn out to be empty or malformed.
    ModeGroups& modeGroups = _navigationModeGroups[componentId];
    for (const auto& group : objectAt(navigationModeGroups, "groups").items()) {
        const auto groupNumber = static_cast<int32_t>(decimalKey(group.key(), maxModeGroup));
        std::set<uint32_t> customModes;
        // The set folds equal modes: [1, 1.9, true] becomes {1}. An empty array still stores its
        // group, with no modes.
        for (const json& mode : asArray(group.value())) {
            // Custom modes are 32-bit words; negative numbers are their signed reading.
            customModes.insert(static_cast<uint32_t>(integerOf(mode, std::numeric_limits<int32_t>::min(),
                                                               std::numeric_limits<uint32_t>::max(), true)));
        }
        modeGroups.emplace(groupNumber, std::move(customModes));
    }
}

std::unique_ptr<ParsedEvent> Parser::parse(const mavlink_event_t& event) const
{
    const auto definition = _events.find(event.id);
    if (definition == _events.end()) {
        return nullptr;
    }
    // The format config is passed by reference, so a change made through formatConfig() also
    // reaches events parsed earlier.
    return std::make_unique<ParsedEvent>(event, *definition->second, _formatConfig);
}

Parser::ModeGroups Parser::navigationModeGroups(uint8_t componentId) const
{
    // find rather than operator[], which would insert an entry and is not available on a const
    // map. The caller gets a copy that later loads do not change.
    const auto modeGroups = _navigationModeGroups.find(componentId);
    return modeGroups == _navigationModeGroups.end() ? ModeGroups() : modeGroups->second;
}

std::set<std::string> Parser::supportedProtocols(uint8_t componentId) const
{
    const auto protocols = _supportedProtocols.find(componentId);
    return protocols == _supportedProtocols.end() ? std::set<std::string>() : protocols->second;
}

// Splits type at its first "::"; without one, the whole type is the name and enumNamespace
// applies. The parser keeps ownership of the result, which is null when nothing matches.
const EnumDefinition* Parser::findEnum(const std::string& enumNamespace, const std::string& type) const
{
    const size_t separator = type.find("::");
    const std::string wantedNamespace = separator == std::string::npos ? enumNamespace : type.substr(0, separator);
    const std::string wantedName = separator == std::string::npos ? type : type.substr(separator + 2);
    const auto found = _enums.find(wantedNamespace + "::" + wantedName);
    // The joined key alone is ambiguous: namespace "a::b" with enum "c" and namespace "a" with
    // enum "b::c" both give "a::b::c". Comparing the two parts keeps one from being returned for
    // the other.
    if (found == _enums.end() || found->second->enumNamespace != wantedNamespace ||
        found->second->name != wantedName) {
        return nullptr;
    }
    return found->second.get();
}

} // namespace events::parser
