/*
 * Looks up type names, byte sizes and signedness by linear search in one constexpr table, so a new
 * type needs a row here as well as its enumerator.
 */
#include "Definitions.h"

#include <array>

namespace events::parser {

namespace {

struct BaseTypeInfo {
    const char* name;
    BaseType type;
    int size;
    bool isSigned;
};

constexpr std::array<BaseTypeInfo, 9> baseTypes{{
    {"uint8_t", BaseType::Uint8, 1, false},
    {"int8_t", BaseType::Int8, 1, true},
    {"uint16_t", BaseType::Uint16, 2, false},
    {"int16_t", BaseType::Int16, 2, true},
    {"uint32_t", BaseType::Uint32, 4, false},
    {"int32_t", BaseType::Int32, 4, true},
    {"uint64_t", BaseType::Uint64, 8, false},
    {"int64_t", BaseType::Int64, 8, true},
    {"float", BaseType::Float, 4, true},
}};

// Null for BaseType::Invalid, which has no row; the size then becomes 0 and the signedness false.
const BaseTypeInfo* infoOf(BaseType type)
{
    for (const BaseTypeInfo& info : baseTypes) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

} // namespace

BaseType baseTypeFromString(const std::string& type)
{
    for (const BaseTypeInfo& info : baseTypes) {
        // The match is exact: "uint8_t" is found, while "uint8" ends up as Invalid.
        if (type == info.name) {
            return info.type;
        }
    }
    return BaseType::Invalid;
}

int baseTypeSize(BaseType type)
{
    const BaseTypeInfo* info = infoOf(type);
    return info ? info->size : 0;
}

bool baseTypeIsSigned(BaseType type)
{
    const BaseTypeInfo* info = infoOf(type);
    return info && info->isSigned;
}

} // namespace events::parser
