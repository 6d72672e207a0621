/*
 * Stores a component's parameters as name, type and raw value, and later decides whether the
 * stored set still matches the vehicle. The check reads the file back, runs a CRC over names and
 * values and compares it with the hash the vehicle announced, so name order, value width and byte
 * order must all agree with the vehicle's. Nothing here changes a fact or sends a message: the
 * caller applies the cached values and sends what hashCheckMessage packs.
 */
#include "ParameterCache.h"

#include "Fact.h"
#include "TavFileWriter.h"
#include "TavLoggingCategory.h"

#include <QDataStream>
#include <QEasingCurve>
#include <QFile>
#include <QTimer>
#include <QVariantAnimation>
#include <QtEndian>

#include <array>
#include <cstring>

namespace {

// Size of the MAVLink param_id field, which the packing function copies whole, whatever the length
// of the name.
constexpr size_t paramIdLength = 16;

// CRC-32 of the reflected polynomial 0xEDB88320, as the vehicle computes it:
// started at 0 and not inverted at the end.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < table.size(); ++i) {
        quint32 crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            // One step per bit, lowest first: 128 is shifted down to 1 in seven steps, and the
            // eighth makes entry 128 the polynomial itself.
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}

// Takes the CRC so far and returns it extended, so a set can be hashed piece by piece with the
// same result as over the joined bytes.
quint32 crc32Part(quint32 crc, const QByteArray& bytes)
{
    static constexpr std::array<quint32, 256> table = makeCrcTable();
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

template <typename T>
QByteArray littleEndianBytes(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    // Fixes the byte order whatever the host's: a 16-bit 0x0102 becomes 02 01.
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

// The value as the vehicle holds it: little-endian in the width of its type.
// Types without a fixed width (strings, bools, elapsed times, custom) can only
// come from a damaged file and contribute no bytes.
QByteArray valueBytes(FactMetaData::ValueType_t type, const QVariant& value)
{
    using ValueType = FactMetaData::ValueType_t;
    switch (type) {
    case ValueType::Uint8:
        return littleEndianBytes(static_cast<quint8>(value.toUInt()));
    case ValueType::Int8:
        return littleEndianBytes(static_cast<qint8>(value.toInt()));
    case ValueType::Uint16:
        return littleEndianBytes(static_cast<quint16>(value.toUInt()));
    case ValueType::Int16:
        return littleEndianBytes(static_cast<qint16>(value.toInt()));
    case ValueType::Uint32:
        return littleEndianBytes(static_cast<quint32>(value.toUInt()));
    case ValueType::Int32:
        return littleEndianBytes(static_cast<qint32>(value.toInt()));
    case ValueType::Uint64:
        return littleEndianBytes(static_cast<quint64>(value.toULongLong()));
    case ValueType::Int64:
        return littleEndianBytes(static_cast<qint64>(value.toLongLong()));
    case ValueType::Float: {
        const float number = value.toFloat();
        quint32 bits = 0;
        // Copies the bit pattern, as a cast would convert the number: 1.0 gives 0x3F800000, hashed
        // as 00 00 80 3F.
        std::memcpy(&bits, &number, sizeof(bits));
        return littleEndianBytes(bits);
    }
    case ValueType::Double: {
        const double number = value.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof(bits));
        return littleEndianBytes(bits);
    }
    default:
        return QByteArray();
    }
}

} // namespace

ParameterCache::ParameterCache(const QDir& cacheDir, QObject* parent)
    : QObject(parent)
    , _cacheDir(cacheDir)
{
    // The path "." makes the directory itself with its missing parents, and succeeds when it
    // already exists. A failure is only logged; the object stays usable.
    if (!_cacheDir.mkpath(QStringLiteral("."))) {
        qCWarning(ParameterManagerLog).noquote() << "Could not create parameter cache directory" << _cacheDir.path();
    }
}

QString ParameterCache::paramCacheFilePath(int vehicleId, int componentId) const
{
    // Vehicle 1 with component 190 gets 1_190.v2.
    return _cacheDir.absoluteFilePath(QStringLiteral("%1_%2.v2").arg(vehicleId).arg(componentId));
}

bool ParameterCache::writeParamCache(int vehicleId, int componentId, const QMap<QString, Fact*>& facts) const
{
    CacheMap values;
    for (auto fact = facts.cbegin(); fact != facts.cend(); ++fact) {
        values[fact.key()] = qMakePair(static_cast<int>(fact.value()->type()), fact.value()->rawValue());
    }

    const QString fileName = paramCacheFilePath(vehicleId, componentId);
    QString errorString;
    const bool written = TavFileWriter::write(
        fileName,
        [&values](QIODevice& device) {
            // _readCacheFile must mirror this: one CacheMap, default stream settings and nothing
            // after it, since it takes trailing bytes for damage.
            QDataStream stream(&device);
            stream << values;
        },
        errorString);
    if (!written) {
        qCWarning(ParameterManagerLog).noquote() << "Parameter cache write failed" << fileName << errorString;
    }
    return written;
}

ParameterCache::HashCheck ParameterCache::tryCacheHashLoad(int vehicleId, int componentId, const QVariant& hashValue,
                                                           const VolatileCheck& isVolatile,
                                                           CacheMap& cachedValues) const
{
    qCInfo(ParameterManagerLog) << "Attemping load from cache";
    // Cleared before the first return, so that no values of an earlier call survive when there is
    // no file.
    cachedValues.clear();
    const QString fileName = paramCacheFilePath(vehicleId, componentId);
    if (!QFile::exists(fileName)) {
        return HashCheck::NoCacheFile;
    }

    // A damaged file never matches, not even a vehicle whose hash is that of
    // an empty set: its values would be missing.
    if (_readCacheFile(fileName, cachedValues) && parameterHash(cachedValues, isVolatile) == hashValue.toUInt()) {
        qCInfo(ParameterManagerLog).noquote() << "Parameters loaded from cache" << fileName;
        return HashCheck::Match;
    }
    // A file that exists but cannot be opened or decoded also ends here, as a mismatch with
    // cachedValues empty.
    qCInfo(ParameterManagerLog).noquote() << "Parameters cache match failed" << fileName;
    return HashCheck::Mismatch;
}

quint32 ParameterCache::parameterHash(const CacheMap& values, const VolatileCheck& isVolatile)
{
    quint32 crc = 0;
    // The CRC depends on the order of its input; QMap iterates by ascending name, so the order in
    // which parameters arrived does not matter.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        const QString& name = entry.key();
        const auto type = static_cast<FactMetaData::ValueType_t>(entry.value().first);
        // An empty function is tested for first, since calling it would throw; without one, no
        // parameter is left out.
        if (isVolatile && isVolatile(name, type)) {
            qCDebug(ParameterManagerLog).noquote() << "Volatile parameter" << name;
            continue;
        }
        // The name goes in without a terminating zero, directly followed by the value's bytes.
        crc = crc32Part(crc, name.toLocal8Bit().left(name.size()));
        crc = crc32Part(crc, valueBytes(type, entry.value().second));
    }
    return crc;
}

mavlink_message_t ParameterCache::hashCheckMessage(uint8_t systemId, uint8_t componentId, uint8_t channel,
                                                   int vehicleId, int targetComponentId, quint32 hash)
{
    // Zero-filled, so the 11 characters of the name are followed by 5 zero bytes; the copy below
    // brings no terminator of its own.
    std::array<char, paramIdLength> paramId{};
    std::memcpy(paramId.data(), hashCheckParamName, qstrlen(hashCheckParamName));
    float hashBits = 0;
    // A cast would turn the hash 0x3F800000 into 1065353216.0; the copy makes it 1.0, which
    // carries the same bits. The type sent along marks them as an unsigned 32-bit integer.
    std::memcpy(&hashBits, &hash, sizeof(hashBits));

    mavlink_message_t message;
    mavlink_msg_param_set_pack_chan(systemId, componentId, channel, &message, static_cast<uint8_t>(vehicleId),
                                    static_cast<uint8_t>(targetComponentId), paramId.data(), hashBits,
                                    MAV_PARAM_TYPE_UINT32);
    return message;
}

void ParameterCache::animateLoadComplete()
{
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(_progressAnimationMs);
    // Rises fast and then slows: halfway through the time, progress is already 0.875.
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { emit loadProgressAnimated(value.toDouble()); });
    // The pause starts when the animation ends, so the 0 comes about 1250 ms after the call. With
    // this object as the timer's context, the pending reset is dropped if the cache is destroyed
    // first.
    connect(animation, &QAbstractAnimation::finished, this,
            [this] { QTimer::singleShot(_progressResetDelayMs, this, [this] { emit loadProgressAnimated(0.0); }); });
    // The animation deletes itself when it ends; its parent covers the case that the cache goes
    // earlier.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ParameterCache::_readCacheFile(const QString& fileName, CacheMap& values) const
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(ParameterManagerLog).noquote() << "Parameter cache read failed" << fileName << file.errorString();
        return false;
    }
    QDataStream stream(&file);
    stream >> values;
    // The status catches a file cut short or malformed, atEnd one with bytes left over after a
    // readable map. Clearing then keeps partly read values from the caller.
    if (stream.status() != QDataStream::Ok || !stream.atEnd()) {
        qCWarning(ParameterManagerLog).noquote() << "Parameter cache file damaged" << fileName;
        values.clear();
        return false;
    }
    return true;
}
