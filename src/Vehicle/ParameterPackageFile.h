#pragma once

#include "FactMetaData.h"

#include <QFile>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>

// Reads the parameter package that ArduPilot vehicles serve over MAVLink FTP
// as "@PARAM/param.pck": a header, then one entry per parameter, each name
// sharing a prefix with the name before it. The file comes from the vehicle,
// so every length is checked against what the file holds; nothing is read
// twice and only the current name is kept.
class ParameterPackageFile
{
public:
    // Receives each parameter as soon as its entry has been read.
    using ValueHandler =
        std::function<void(const QString& name, FactMetaData::ValueType_t type, const QVariant& value)>;

    explicit ParameterPackageFile(const QString& fileName);

    // True when the whole file was read and holds the vehicle's complete
    // parameter set. Parameters handed on before a failure stay handed on.
    bool parse(const ValueHandler& applyValue);

    // The number of parameters the header announces.
    int paramCount() const { return _numParams; }

private:
    enum class EntryResult { Entry, EndOfFile, Failed };

    bool _readHeader();
    bool _readEntries(const ValueHandler& applyValue);
    EntryResult _readEntry(QString& name, FactMetaData::ValueType_t& type, QVariant& value);
    EntryResult _endOfFile() const;
    bool _readValue(int ptype, bool hasDefault, FactMetaData::ValueType_t& type, QVariant& value);

    static constexpr int _maxNameLength = 16;

    QFile _file;
    quint16 _numParams = 0;
    quint16 _totalParams = 0;
    int _count = 0;
    // The previous entry's name, of which the next entry keeps a prefix,
    // with room for the terminating zero.
    std::array<char, _maxNameLength + 1> _nameBuffer{};
};
