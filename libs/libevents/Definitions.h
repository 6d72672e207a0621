#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace events::parser {

// The type of an argument or of an enum's values; Invalid has size 0.
enum class BaseType { Invalid, Uint8, Int8, Uint16, Int16, Uint32, Int32, Uint64, Int64, Float };

BaseType baseTypeFromString(const std::string& type);
int baseTypeSize(BaseType type);
bool baseTypeIsSigned(BaseType type);

struct EnumEntry {
    std::string name;
    std::string description;
};

struct EnumDefinition {
    std::string name;
    std::string enumNamespace;
    BaseType type = BaseType::Invalid;
    std::string description;
    bool isBitfield = false;
    std::string separator = "|";
    std::map<uint64_t, EnumEntry> entries;
};

struct ArgumentDefinition {
    std::string name;
    BaseType type = BaseType::Invalid;
    // Owned by the parser; null for a plain number.
    const EnumDefinition* enumDefinition = nullptr;
    std::string description;
};

struct EventDefinition {
    std::string eventNamespace;
    // Component id in the top 8 bits, the event's number in the low 24.
    uint32_t id = 0;
    std::string group;
    std::string type;
    int32_t instanceArgIndex = -1;
    std::string name;
    std::string message;
    std::string description;
    std::vector<ArgumentDefinition> arguments;
};

// How texts are formatted; shared by every event a parser creates.
struct FormatConfig {
    std::string profile = "dev";
    std::function<std::string(const std::string& name)> paramFormatter = [](const std::string& name) {
        return name;
    };
    std::function<std::string(const std::string& content, const std::string& link)> urlFormatter =
        [](const std::string& content, const std::string&) { return content; };
    std::function<std::string(const std::string& text)> escape = [](const std::string& text) { return text; };
    // Optional: empty when not set.
    std::function<std::string(const std::string& text)> postProcessor;
    std::function<std::string(uint64_t value, const std::string& unit)> integerFormatter;
    std::function<std::string(float value, int decimals, const std::string& unit)> floatFormatter;
};

} // namespace events::parser
