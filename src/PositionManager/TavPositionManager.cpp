/*
 * Keeps one position source running and turns its reports into the published ground position,
 * heading and accuracy. setToolbox() builds the sources and starts the default one;
 * selectPositionSource() is the one place that connects and starts a source, and
 * _positionUpdated() filters what arrives from it. _currentSource only borrows one of the other
 * source pointers, so it must be cleared before the source it points to is deleted. Losing the
 * current source or switching away from it puts the published values back to unknown, except when
 * one NMEA device directly replaces another.
 */
#include "TavPositionManager.h"

#include "SimulatedPosition.h"
#include "TavCorePlugin.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QNmeaPositionInfoSource>
#include <QPluginLoader>
#include <QSerialPortInfo>

#include <algorithm>
#include <cmath>
#include <limits>

TAV_LOGGING_CATEGORY(TavPositionManagerLog, "TavPositionManagerLog")

namespace {

// NaN stands for an unknown heading because 0 is a real one, north. It equals nothing, itself
// included, so test for it with std::isnan() and not with ==.
constexpr double noHeading = std::numeric_limits<double>::quiet_NaN();
// Infinity is above every limit, so an unknown accuracy cannot pass as a good one.
constexpr double noAccuracy = std::numeric_limits<double>::infinity();
const QString serialNmeaPlugin = QStringLiteral("serialnmea");

struct PositionPlugin {
    QString name;
    int priority = 0;
};

// The position plugins in the order Qt Positioning picks its default source
// from: by descending priority, those that offer positions only.
QList<PositionPlugin> positionPluginsByPriority()
{
    QList<PositionPlugin> plugins;
    for (const QString& libraryPath : QCoreApplication::libraryPaths()) {
        const QDir pluginDir(libraryPath + QStringLiteral("/position"));
        for (const QString& fileName : pluginDir.entryList(QDir::Files)) {
            // The metadata is read without loading the library, so the search runs no plugin code.
            // For a file that is no plugin the object is empty and the test below skips it.
            const QPluginLoader loader(pluginDir.absoluteFilePath(fileName));
            const QJsonObject metaData = loader.metaData().value(QStringLiteral("MetaData")).toObject();
            const QJsonValue position = metaData.value(QStringLiteral("Position"));
            const QJsonArray keys = metaData.value(QStringLiteral("Keys")).toArray();
            if (!position.isBool() || !position.toBool() || keys.isEmpty() || !keys.first().isString()) {
                continue;
            }
            plugins.append({keys.first().toString(), metaData.value(QStringLiteral("Priority")).toInt()});
        }
    }
    // Stable, so that plugins of equal priority stay in the order found: 2, 5, 2 becomes 5, the
    // first 2, the second 2.
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const PositionPlugin& a, const PositionPlugin& b) { return a.priority > b.priority; });
    return plugins;
}

} // namespace

TavPositionManager::TavPositionManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _gcsHeading(noHeading)
    , _gcsPositionHorizontalAccuracy(noAccuracy)
{
    qRegisterMetaType<QGeoPositionInfo>("QGeoPositionInfo");
}

TavPositionManager::~TavPositionManager()
{
    // _nmeaSource is also a child of this object; deleting it here takes it off the child list, so
    // it is not deleted twice.
    delete _simulatedSource;
    delete _nmeaSource;
}

void TavPositionManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    _defaultSource = toolbox->corePlugin()->createPositionSource(this);
    _usingPluginSource = _defaultSource != nullptr;
    if (!_defaultSource) {
        _defaultSource = _findSystemSource();
    }
    _simulatedSource = new SimulatedPosition(toolbox->multiVehicleManager());
    // Comes last because it needs _defaultSource in place. If neither the plugin nor the system
    // gave a source, no source is current afterwards.
    selectPositionSource(SystemSource);
}

QGeoPositionInfoSource* TavPositionManager::_findSystemSource()
{
    const bool serialPortsPresent = !QSerialPortInfo::availablePorts().isEmpty();
    for (const PositionPlugin& plugin : positionPluginsByPriority()) {
        // Without a serial port this plugin has nothing to read, so the plugin next in priority
        // gets its turn.
        if (plugin.name == serialNmeaPlugin && !serialPortsPresent) {
            continue;
        }
        if (QGeoPositionInfoSource* source = QGeoPositionInfoSource::createSource(plugin.name, this)) {
            qCDebug(TavPositionManagerLog) << "System position source:" << plugin.name;
            return source;
        }
    }
    return nullptr;
}

void TavPositionManager::setNmeaDevice(QIODevice* device)
{
    if (!device) {
        _loseNmeaSource();
        return;
    }
    // The new source takes over the last position until it reports itself.
    _dropNmeaSource();
    _nmeaSource = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, this);
    _nmeaSource->setDevice(device);
    _nmeaSource->setUserEquivalentRangeError(nmeaUserEquivalentRangeError);
    // The source would read a device that no longer exists.
    connect(device, &QObject::destroyed, _nmeaSource, [this] { _loseNmeaSource(); });
    selectPositionSource(NmeaSource);
}

QIODevice* TavPositionManager::nmeaDevice() const
{
    return _nmeaSource ? _nmeaSource->device() : nullptr;
}

void TavPositionManager::_dropNmeaSource()
{
    if (!_nmeaSource) {
        return;
    }
    _nmeaSource->stopUpdates();
    disconnect(_nmeaSource, nullptr, this, nullptr);
    if (_currentSource == _nmeaSource) {
        _currentSource = nullptr;
    }
    delete _nmeaSource;
    _nmeaSource = nullptr;
}

// A position read from a source that is gone is no longer known.
void TavPositionManager::_loseNmeaSource()
{
    // Must be read before the drop, which clears both pointers. No other source is started in
    // place of the lost one.
    const bool wasCurrent = _nmeaSource && _currentSource == _nmeaSource;
    _dropNmeaSource();
    if (wasCurrent) {
        _resetPublishedValues();
    }
}

void TavPositionManager::_resetPublishedValues()
{
    // All four values are reset before the first signal, so a slot that reads the getters never
    // sees old and unknown values mixed.
    _geoPositionInfo = QGeoPositionInfo();
    _gcsPosition = QGeoCoordinate();
    _gcsHeading = noHeading;
    _gcsPositionHorizontalAccuracy = noAccuracy;
    emit gcsPositionChanged(_gcsPosition);
    emit gcsHeadingChanged(_gcsHeading);
    emit positionInfoUpdated(_geoPositionInfo);
    emit gcsPositionHorizontalAccuracyChanged();
}

void TavPositionManager::selectPositionSource(PositionSource source)
{
    // Disconnecting keeps a late report of the old source out. It also matters when the same
    // source is selected again: a second connection would handle each report twice.
    if (_currentSource) {
        _currentSource->stopUpdates();
        disconnect(_currentSource, nullptr, this, nullptr);
        _resetPublishedValues();
    }

    switch (source) {
    case SimulatedSource:
        _currentSource = _simulatedSource;
        break;
    // Keeps the pointer, so the source already in use is set up and started afresh.
    case CurrentSource:
        break;
    case NmeaSource:
        _currentSource = _nmeaSource;
        break;
    case SystemSource:
    default:
        _currentSource = _defaultSource;
        break;
    }
    if (!_currentSource) {
        return;
    }
    _updateInterval = _currentSource->minimumUpdateInterval();
    _currentSource->setPreferredPositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
    _currentSource->setUpdateInterval(_updateInterval);
    // Connected before the start, so that a report or error raised during startUpdates() is not
    // missed.
    connect(_currentSource, &QGeoPositionInfoSource::positionUpdated, this, &TavPositionManager::_positionUpdated);
    connect(_currentSource, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), this,
            &TavPositionManager::_error);
    _currentSource->startUpdates();
}

void TavPositionManager::_positionUpdated(const QGeoPositionInfo& update)
{
    _geoPositionInfo = update;

    QGeoCoordinate newGcsPosition;
    const double newGcsHeading = update.hasAttribute(QGeoPositionInfo::Direction)
                                     ? update.attribute(QGeoPositionInfo::Direction)
                                     : noHeading;
    const QGeoCoordinate coordinate = update.coordinate();
    // newGcsPosition stays invalid unless the report passes every test, so a poor report clears
    // the position instead of keeping the old one. An accuracy of 100 m still passes; at 150 m the
    // accuracy is published but the position is cleared. Both coordinates must be clear of zero:
    // latitude 0.0005 with longitude 10 counts as no fix.
    if (update.isValid() && update.hasAttribute(QGeoPositionInfo::HorizontalAccuracy) &&
        std::abs(coordinate.latitude()) > noFixDegrees && std::abs(coordinate.longitude()) > noFixDegrees) {
        _gcsPositionHorizontalAccuracy = update.attribute(QGeoPositionInfo::HorizontalAccuracy);
        if (_gcsPositionHorizontalAccuracy <= minHorizontalAccuracyMetres) {
            newGcsPosition = coordinate;
        }
        emit gcsPositionHorizontalAccuracyChanged();
    }
    if (newGcsPosition != _gcsPosition) {
        _gcsPosition = newGcsPosition;
        emit gcsPositionChanged(_gcsPosition);
    }
    // Only a source the core plugin brings is trusted with a heading.
    if (_usingPluginSource && !(newGcsHeading == _gcsHeading)) {
        _gcsHeading = newGcsHeading;
        emit gcsHeadingChanged(_gcsHeading);
    }
    // Sent last and for every report, filtered out or not; by now the getters already hold the
    // values derived from it.
    emit positionInfoUpdated(update);
}

void TavPositionManager::_error(QGeoPositionInfoSource::Error positioningError)
{
    qCWarning(TavPositionManagerLog) << "TavPositionManager error" << static_cast<int>(positioningError);
}
