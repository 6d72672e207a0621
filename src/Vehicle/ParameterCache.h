#pragma once

#include "FactMetaData.h"
#include "MAVLinkLib.h"

#include <QDir>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

class Fact;

// The parameter cache of PX4 vehicles: the last parameter set of every
// (vehicle id, component id) in a file of its own, and the hash by which the
// vehicle's "_HASH_CHECK" value tells whether that set is still current.
// Owned by the parameter manager, on the GUI thread.
class ParameterCache : public QObject
{
    Q_OBJECT

public:
    // The pseudo-parameter by which PX4 sends the hash of its parameter set.
    static constexpr const char* hashCheckParamName = "_HASH_CHECK";

    // Parameter name to (FactMetaData::ValueType_t as a number, raw value):
    // the contents of one cache file.
    using CacheMap = QMap<QString, QPair<int, QVariant>>;
    // True when the vehicle's metadata marks the parameter as volatile: its
    // value may change without the set counting as changed.
    using VolatileCheck = std::function<bool(const QString& name, FactMetaData::ValueType_t type)>;

    enum class HashCheck { NoCacheFile, Match, Mismatch };

    // Creates the directory when it is missing.
    explicit ParameterCache(const QDir& cacheDir, QObject* parent = nullptr);

    QString paramCacheFilePath(int vehicleId, int componentId) const;

    // Replaces the component's cache file as a whole with the facts' values;
    // false, and the old file kept, when that fails.
    bool writeParamCache(int vehicleId, int componentId, const QMap<QString, Fact*>& facts) const;

    // Compares the component's cached set with the hash the vehicle
    // announced. cachedValues receives the cached set: on a match the values
    // to apply, on a mismatch what the diagnostics compare against (empty
    // when the file is damaged).
    HashCheck tryCacheHashLoad(int vehicleId, int componentId, const QVariant& hashValue,
                               const VolatileCheck& isVolatile, CacheMap& cachedValues) const;

    // The vehicle's own parameter hash over the set, volatile ones left out.
    static quint32 parameterHash(const CacheMap& values, const VolatileCheck& isVolatile);

    // PARAM_SET of "_HASH_CHECK", which tells the vehicle that its set was
    // taken from the cache; the hash travels bit for bit in the float.
    static mavlink_message_t hashCheckMessage(uint8_t systemId, uint8_t componentId, uint8_t channel, int vehicleId,
                                              int targetComponentId, quint32 hash);

    // Shows a load from the cache as done: loadProgressAnimated rises from 0
    // to 1, then reports 0 after a pause.
    void animateLoadComplete();

signals:
    void loadProgressAnimated(double progress);

private:
    bool _readCacheFile(const QString& fileName, CacheMap& values) const;

    static constexpr int _progressAnimationMs = 750;
    static constexpr int _progressResetDelayMs = 500;

    QDir _cacheDir;
};
