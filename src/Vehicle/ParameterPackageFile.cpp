/*
 * Reads a packed parameter file from front to back and hands each parameter to a callback. parse
 * opens the file, _readHeader takes the counts and refuses incomplete sets, and _readEntries then
 * calls _readEntry until the file ends or something does not fit. Two things carry over from one
 * entry to the next: _nameBuffer, out of which the next name takes its prefix, and _count, which
 * has to equal _numParams at the end. Values reach the callback while reading goes on, so a
 * failure may come after some have been applied.
 */
#include "ParameterPackageFile.h"

#include "ParameterManager.h"
#include "TavLoggingCategory.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qint64 headerSize = 6;
constexpr quint16 magicWithoutDefaults = 0x671B;
constexpr quint16 magicWithDefaults = 0x671C;

constexpr int ptypeMask = 0x0F;
constexpr int defaultValueFlag = 0x10;
constexpr int commonLengthMask = 0x0F;
constexpr int nameLengthShift = 4;

struct ValueLayout {
    FactMetaData::ValueType_t type;
    int size;
};

// Indexed by ptype - 1.
constexpr ValueLayout valueLayouts[] = {
    {FactMetaData::ValueType_t::Int8, 1},
    {FactMetaData::ValueType_t::Int16, 2},
    {FactMetaData::ValueType_t::Int32, 4},
    {FactMetaData::ValueType_t::Float, 4},
};
// Follows the table, so ptype 1 to 4 is accepted. The order of the rows is the file's numbering: a
// row moved would decode values as another type.
constexpr int ptypeCount = sizeof(valueLayouts) / sizeof(valueLayouts[0]);

// Integers are widened to int with their sign, so the byte FE gives -2; the qint8 cast is needed
// because char may be unsigned. Float takes the default branch, which relies on valueLayouts
// naming no further type.
QVariant decodeValue(FactMetaData::ValueType_t type, const char* bytes)
{
    switch (type) {
    case FactMetaData::ValueType_t::Int8:
        return static_cast<int>(static_cast<qint8>(bytes[0]));
    case FactMetaData::ValueType_t::Int16:
        return static_cast<int>(qFromLittleEndian<qint16>(bytes));
    case FactMetaData::ValueType_t::Int32:
        return static_cast<int>(qFromLittleEndian<qint32>(bytes));
    default: {
        const quint32 bits = qFromLittleEndian<quint32>(bytes);
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return QVariant::fromValue(value);
    }
    }
}

} // namespace

ParameterPackageFile::ParameterPackageFile(const QString& fileName)
    : _file(fileName)
{
}

bool ParameterPackageFile::parse(const ValueHandler& applyValue)
{
    qCDebug(ParameterManagerLog).noquote() << "_parseParamFile:" << _file.fileName();
    if (!_file.open(QIODevice::ReadOnly)) {
        qCWarning(ParameterManagerLog).noquote() << "_parseParamFile: Error: Could not open downloaded parameter file."
                                                 << _file.fileName() << _file.errorString();
        return false;
    }
    // The order matters: _readEntries checks against the count that _readHeader stores, and &&
    // skips it when the header is refused.
    const bool parsed = _readHeader() && _readEntries(applyValue);
    _file.close();
    return parsed;
}

bool ParameterPackageFile::_readHeader()
{
    const QByteArray header = _file.read(headerSize);
    if (header.size() != headerSize) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: Could not read Header";
        return false;
    }
    // The header is three little-endian 16-bit numbers: 1B 67 02 00 02 00 is magic 0x671B with 2
    // of 2 parameters. Both magics are read alike, since each entry's type byte says whether a
    // default follows.
    const quint16 magic = qFromLittleEndian<quint16>(header.constData());
    _numParams = qFromLittleEndian<quint16>(header.constData() + 2);
    _totalParams = qFromLittleEndian<quint16>(header.constData() + 4);
    qCDebug(ParameterManagerVerbose2Log).noquote() << "_parseParamFile: magic: 0x" + QString::number(magic, 16);
    qCDebug(ParameterManagerVerbose2Log).noquote()
        << QStringLiteral("_parseParamFile: num_params: %1 total_params: %2").arg(_numParams).arg(_totalParams);

    if (magic != magicWithoutDefaults && magic != magicWithDefaults) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: File does not start with Magic";
        return false;
    }
    // Only the complete set is of use: a partial one would leave the
    // vehicle's other parameters unknown.
    if (_numParams > _totalParams) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: num_params > total_params";
        return false;
    }
    if (_numParams < _totalParams) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: total_params != num_params";
        return false;
    }
    return true;
}

bool ParameterPackageFile::_readEntries(const ValueHandler& applyValue)
{
    _count = 0;
    _nameBuffer.fill('\0');
    for (;;) {
        QString name;
        FactMetaData::ValueType_t type = FactMetaData::ValueType_t::Int32;
        QVariant value;
        switch (_readEntry(name, type, value)) {
        case EntryResult::EndOfFile:
            return true;
        case EntryResult::Failed:
            return false;
        case EntryResult::Entry:
            applyValue(name, type, value);
            break;
        }
    }
}

ParameterPackageFile::EntryResult ParameterPackageFile::_readEntry(QString& name, FactMetaData::ValueType_t& type,
                                                                   QVariant& value)
{
    // Zero bytes between and after entries are padding.
    char typeByte = 0;
    do {
        if (!_file.getChar(&typeByte)) {
            // The one place where the file may end; _endOfFile still fails it if entries are
            // missing.
            return _endOfFile();
        }
    } while (typeByte == 0);

    char nameByte = 0;
    if (!_file.getChar(&nameByte)) {
        qCCritical(ParameterManagerLog) << "_parseParamFile: Error: Unexpected EOF while reading flags";
        return EntryResult::Failed;
    }
    const int ptype = typeByte & ptypeMask;
    const int flags = static_cast<quint8>(typeByte) >> nameLengthShift;
    const int commonLength = nameByte & commonLengthMask;
    // Stored as one less than the length, so a name adds 1 to 16 characters. After SR0_EXTRA1, the
    // name SR0_EXTRA2 shares 9 and adds 1, which gives the name byte 0x09. The cast to quint8
    // keeps bytes from 0x80 up from shifting to negative numbers where char is signed.
    const int nameLength = (static_cast<quint8>(nameByte) >> nameLengthShift) + 1;
    // The two fields can add up to 15 + 16 = 31, beyond the 17 bytes of _nameBuffer, so this check
    // comes before the read into it.
    if (commonLength + nameLength > _maxNameLength) {
        qCCritical(ParameterManagerLog) << "_parseParamFile: Error: common_len + name_len > 16"
                                        << "name_len" << nameLength << "common_len" << commonLength;
        return EntryResult::Failed;
    }

    const qint64 nameBytesRead = _file.read(_nameBuffer.data() + commonLength, nameLength);
    if (nameBytesRead != nameLength) {
        qCCritical(ParameterManagerLog) << "_parseParamFile: Error: Unexpected EOF while reading parameterName"
                                        << "Expected:" << nameLength << "Actual:" << nameBytesRead;
        return EntryResult::Failed;
    }
    // Cuts off what a longer previous name left behind; at the full 16 characters this is the
    // buffer's last byte.
    _nameBuffer[commonLength + nameLength] = '\0';
    name = QString::fromUtf8(_nameBuffer.data());
    qCDebug(ParameterManagerVerbose2Log).noquote()
        << "_parseParamFile: parameter" << name << "name_len" << nameLength << "common_len" << commonLength << "ptype"
        << ptype << "flags" << flags;

    if (!_readValue(ptype, typeByte & defaultValueFlag, type, value)) {
        return EntryResult::Failed;
    }
    qCDebug(ParameterManagerVerbose2Log) << "paramValue" << value;

    if (++_count > _numParams) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: more parameters in file than expected."
                                       << "Expected:" << _numParams << "Actual:" << _count;
        return EntryResult::Failed;
    }
    return EntryResult::Entry;
}

ParameterPackageFile::EntryResult ParameterPackageFile::_endOfFile() const
{
    if (_count == _numParams) {
        return EntryResult::EndOfFile;
    }
    qCWarning(ParameterManagerLog) << "_parseParamFile: Error: unexpected EOF"
                                   << "number of parameters expected:" << _numParams << "actual:" << _count;
    return EntryResult::Failed;
}

bool ParameterPackageFile::_readValue(int ptype, bool hasDefault, FactMetaData::ValueType_t& type, QVariant& value)
{
    // ptype has 4 bits, so 0 and 5 to 15 can turn up, and the check has to come before the table
    // lookup. A type byte of 0x10 gets here with ptype 0, as it is not padding.
    if (ptype < 1 || ptype > ptypeCount) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: type is out of range" << ptype;
        return false;
    }
    const ValueLayout& layout = valueLayouts[ptype - 1];
    // The default value that may follow has the value's size; it is read
    // past and not used.
    const qint64 size = hasDefault ? 2 * layout.size : layout.size;
    // For type byte 0x12, ptype 2 is Int16 and the default flag is set, so 4 bytes are read: 05 00
    // 07 00 gives the value 5, and the default 7 is dropped.
    const QByteArray bytes = _file.read(size);
    if (bytes.size() != size) {
        qCWarning(ParameterManagerLog) << "_parseParamFile: Error: Unexpected EOF while reading value"
                                       << "Expected:" << size << "Actual:" << bytes.size();
        return false;
    }
    type = layout.type;
    value = decodeValue(layout.type, bytes.constData());
    return true;
}
