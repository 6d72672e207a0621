#pragma once

#include "SimulatedParameter.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

// ArduPilot's parameter package "@PARAM/param.pck" as its FTP server hands
// it out: a header (magic 0x671B, parameter count, total count) and one
// entry per parameter, each with its type, its name in full (no prefix
// shared with the entry before) and its value, little-endian.
class SimulatedParameterPackage
{
public:
    explicit SimulatedParameterPackage(quint16 count);

    // The package of a simulated parameter table, in its order.
    static QByteArray of(const QList<SimulatedParameter>& parameters);

    SimulatedParameterPackage& int8(const QByteArray& name, qint8 value) { return _entry(1, name, value); }
    SimulatedParameterPackage& int16(const QByteArray& name, qint16 value) { return _entry(2, name, value); }
    SimulatedParameterPackage& int32(const QByteArray& name, qint32 value) { return _entry(3, name, value); }
    SimulatedParameterPackage& float32(const QByteArray& name, float value);
    QByteArray bytes() const { return _bytes; }

private:
    template<typename T>
    SimulatedParameterPackage& _entry(quint8 packageType, const QByteArray& name, T value)
    {
        _bytes.append(static_cast<char>(packageType));
        _bytes.append(static_cast<char>((name.size() - 1) << 4));
        _bytes.append(name);
        _append<T>(value);
        return *this;
    }
    template<typename T>
    void _append(T value)
    {
        char buffer[sizeof(T)];
        qToLittleEndian<T>(value, buffer);
        _bytes.append(buffer, sizeof(T));
    }

    QByteArray _bytes;
};
