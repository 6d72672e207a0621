/*
 * Keeps facts and child groups by name, finds them by a plain name or a "group.fact" path, and
 * paces the facts' valueChanged signals. With a positive update rate a repeating timer flushes
 * what the facts held back; with a rate of zero they signal at once. The metadata map is loaded in
 * the constructor, before _addFact looks up the entry for each fact it registers.
 */
#include "FactGroup.h"

#include "Fact.h"
#include "FactMetaData.h"

#include <QQmlEngine>
#include <QtDebug>

namespace {

const QChar hierarchySeparator = QLatin1Char('.');

QString camelCase(const QString& name)
{
    if (name.isEmpty()) {
        return name;
    }
    // Lowers only the first character, so "AltitudeRelative" becomes "altitudeRelative". The empty
    // name was returned above because at(0) needs a character.
    return name.at(0).toLower() + name.mid(1);
}

// A name stored as written is found as written: some groups name their facts
// with foreign identifiers (a camera's settings, such as CAM_EV) rather than
// property names.
template<typename Map>
QString keyIn(const Map& map, const QString& name)
{
    return map.contains(name) ? name : camelCase(name);
}

} // namespace

FactGroup::FactGroup(int updateRateMsecs, const QString& metaDataFile, QObject* parent)
    : QObject(parent)
    , _updateRateMSecs(updateRateMsecs)
{
    if (_updateRateMSecs > 0) {
        _setupTimer();
    }
    // A group whose facts bring their own metadata names no file.
    if (!metaDataFile.isEmpty()) {
        _nameToFactMetaDataMap = FactMetaData::createMapFromJsonFile(metaDataFile, this);
    }
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void FactGroup::_setupTimer()
{
    connect(&_updateTimer, &QTimer::timeout, this, &FactGroup::_updateAllValues);
    _updateTimer.setSingleShot(false);
    _updateTimer.setInterval(_updateRateMSecs);
    _updateTimer.start();
}

// A plain name is checked without logging, unlike in getFact, so this suits optional facts. A path
// with an unknown group still logs a warning.
bool FactGroup::factExists(const QString& name)
{
    if (name.contains(hierarchySeparator)) {
        QString factName;
        FactGroup* factGroup = _childGroupOfPath(name, factName);
        return factGroup && factGroup->factExists(factName);
    }
    return _nameToFactMap.contains(keyIn(_nameToFactMap, name));
}

Fact* FactGroup::getFact(const QString& name)
{
    if (name.contains(hierarchySeparator)) {
        QString factName;
        FactGroup* factGroup = _childGroupOfPath(name, factName);
        return factGroup ? factGroup->getFact(factName) : nullptr;
    }

    const QString key = keyIn(_nameToFactMap, name);
    Fact* fact = _nameToFactMap.value(key);
    if (!fact) {
        qWarning() << "Unknown Fact" << key;
        return nullptr;
    }
    // Handed to QML through an invokable: QML must never take it over.
    QQmlEngine::setObjectOwnership(fact, QQmlEngine::CppOwnership);
    return fact;
}

FactGroup* FactGroup::_childGroupOfPath(const QString& path, QString& factName) const
{
    const QStringList parts = path.split(hierarchySeparator);
    // Exactly one separator is accepted: "gps.lat" splits into two parts, "a.b.c" into three and
    // is refused. factName is written only on success, and the child group then resolves it by its
    // own rules.
    if (parts.count() != 2) {
        qWarning() << "Only single level of hierarchy supported";
        return nullptr;
    }
    FactGroup* factGroup = _nameToFactGroupMap.value(camelCase(parts.at(0)));
    if (!factGroup) {
        qWarning() << "Unknown FactGroup" << parts.at(0);
        return nullptr;
    }
    factName = parts.at(1);
    return factGroup;
}

FactGroup* FactGroup::getFactGroup(const QString& name)
{
    const QString key = camelCase(name);
    FactGroup* factGroup = _nameToFactGroupMap.value(key);
    if (!factGroup) {
        qWarning() << "Unknown FactGroup" << key;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(factGroup, QQmlEngine::CppOwnership);
    return factGroup;
}

void FactGroup::setLiveUpdates(bool liveUpdates)
{
    // An interval of 0 means that _setupTimer never ran, so there is no pacing to switch off or
    // on.
    if (_updateTimer.interval() == 0) {
        return;
    }
    if (liveUpdates) {
        _updateTimer.stop();
    } else {
        _updateTimer.start();
    }
    // Stopping the timer alone would leave changes held back with nothing to flush them, so each
    // fact's switch follows the timer. Child groups are not touched.
    for (Fact* fact : qAsConst(_nameToFactMap)) {
        fact->setSendValueChangedSignals(liveUpdates);
    }
}

void FactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& /*message*/)
{
}

void FactGroup::_updateAllValues()
{
    for (Fact* fact : qAsConst(_nameToFactMap)) {
        fact->sendDeferredValueChangedSignal();
    }
}

void FactGroup::_addFact(Fact* fact, const QString& name)
{
    if (_nameToFactMap.contains(name)) {
        qWarning() << "Duplicate Fact" << name;
        return;
    }
    fact->setSendValueChangedSignals(_updateRateMSecs == 0);
    // Looked up by the exact name, without the first-letter rule of getFact. A match replaces the
    // fact's metadata and also sets its default value, if there is one.
    if (FactMetaData* metaData = _nameToFactMetaDataMap.value(name)) {
        fact->setMetaData(metaData, true);
    }
    _nameToFactMap.insert(name, fact);
    _factNames.append(name);
    emit factNamesChanged();
}

void FactGroup::_addFactGroup(FactGroup* factGroup, const QString& name)
{
    if (_nameToFactGroupMap.contains(name)) {
        qWarning() << "Duplicate FactGroup" << name;
        return;
    }
    // Stored as given, while lookups lower the first letter, so a group added under a capitalised
    // name would not be found.
    _nameToFactGroupMap.insert(name, factGroup);
    emit factGroupNamesChanged();
}

void FactGroup::_removeFactGroup(FactGroup* factGroup)
{
    const QString name = _nameToFactGroupMap.key(factGroup);
    // key() returns a null string for a group that is not in the map, so removing an unknown group
    // does nothing.
    if (name.isNull()) {
        return;
    }
    _nameToFactGroupMap.remove(name);
    emit factGroupNamesChanged();
}

void FactGroup::_setTelemetryAvailable(bool telemetryAvailable)
{
    if (telemetryAvailable == _telemetryAvailable) {
        return;
    }
    _telemetryAvailable = telemetryAvailable;
    emit telemetryAvailableChanged(telemetryAvailable);
}
