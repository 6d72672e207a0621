/*
 * Builds the binary parameter package in memory. The constructor writes the header, and each typed
 * call then appends one entry and returns the package so that calls can be chained. The count is
 * fixed up front, so the caller must add that many entries.
 */
#include "SimulatedParameterPackage.h"

#include <cstring>

namespace {

constexpr quint16 packageMagic = 0x671B;

} // namespace

SimulatedParameterPackage::SimulatedParameterPackage(quint16 count)
{
    _append<quint16>(packageMagic);
    _append<quint16>(count);
    // The total repeats the count, as the package holds the whole set.
    _append<quint16>(count);
}

SimulatedParameterPackage& SimulatedParameterPackage::float32(const QByteArray& name, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    // Integers of 32 bits also take four bytes, so only the type number, 4 against 3, tells a
    // reader that these are a float's bits: 1.0f is 0x3F800000.
    return _entry(4, name, bits);
}

QByteArray SimulatedParameterPackage::of(const QList<SimulatedParameter>& parameters)
{
    SimulatedParameterPackage package(static_cast<quint16>(parameters.size()));
    for (const SimulatedParameter& parameter : parameters) {
        const QByteArray name = parameter.name.toLatin1();
        switch (parameter.type) {
        case MAV_PARAM_TYPE_INT8:
        case MAV_PARAM_TYPE_UINT8:
            package.int8(name, static_cast<qint8>(parameter.value));
            break;
        case MAV_PARAM_TYPE_INT16:
        case MAV_PARAM_TYPE_UINT16:
            package.int16(name, static_cast<qint16>(parameter.value));
            break;
        case MAV_PARAM_TYPE_REAL32:
            package.float32(name, static_cast<float>(parameter.value));
            break;
        default:
            package.int32(name, static_cast<qint32>(parameter.value));
            break;
        }
    }
    return package.bytes();
}
