/*
 * Lays parallel flight lines along a polyline to cover a corridor of a given width. Edits of the
 * line or the width first rebuild the outline polygon; _rebuildTransectsPhase1 then checks that
 * outline and the planned item count before it builds any line. The lines are offsets of the
 * polyline, ordered and turned by the entry point, with every second one flown backwards. Plans
 * and presets share one JSON object and one loading path, but a preset leaves the drawn polyline
 * alone.
 */
#include "CorridorScanComplexItem.h"

#include "AppSettings.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

TAV_LOGGING_CATEGORY(CorridorScanComplexItemLog, "CorridorScanComplexItemLog");

namespace {

const char* const corridorScanMetaDataFile = ":/json/CorridorScan.SettingsGroup.json";
const char* const corridorWidthName = "CorridorWidth";

// These keys are written to plans and presets alike, so changing one makes those already stored
// unreadable.
const char* const jsonCorridorWidthKey = "CorridorWidth";
const char* const jsonEntryPointKey = "EntryPoint";
// Either end of the corridor on either side, 0 to 3.
constexpr int lastEntryPoint = 3;
// Written by the polyline's own saveToJson; it is named here only so that the key check can
// require it, and the two must match.
const char* const jsonPolylineKey = "polyline";

} // namespace

CorridorScanComplexItem::CorridorScanComplexItem(PlanMasterController* masterController, bool flyView,
                                                 const QString& kmlFile)
    : TransectStyleComplexItem(masterController, flyView, QString::fromLatin1(settingsGroup))
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(corridorScanMetaDataFile), this))
    , _corridorWidthFact(QLatin1String(settingsGroup), _metaDataMap.value(QLatin1String(corridorWidthName)), nullptr)
{
    _editorQml = QStringLiteral("qrc:/qml/CorridorScanEditor.qml");

    // The app's default altitude is applied unless a non-manual camera is set by its distance; in
    // that case the distance already held is kept.
    if (_cameraCalc->isManualCamera() || !_cameraCalc->valueSetIsDistance()->rawValue().toBool()) {
        _cameraCalc->distanceToSurface()->setRawValue(
            tavApp()->toolbox()->settingsManager()->appSettings()->defaultMissionItemAltitude()->rawValue());
    }

    connect(&_corridorWidthFact, &Fact::valueChanged, this, &CorridorScanComplexItem::_setDirty);
    connect(&_corridorPolyline, &TavMapPolyline::pathChanged, this, &CorridorScanComplexItem::_setDirty);
    connect(&_corridorPolyline, &TavMapPolyline::dirtyChanged, this,
            &CorridorScanComplexItem::_polylineDirtyChanged);
    connect(&_corridorPolyline, &TavMapPolyline::pathChanged, this,
            &CorridorScanComplexItem::_rebuildCorridorPolygon);
    connect(&_corridorWidthFact, &Fact::valueChanged, this, &CorridorScanComplexItem::_rebuildCorridorPolygon);
    connect(&_corridorPolyline, &TavMapPolyline::isValidChanged, this, &CorridorScanComplexItem::_updateWizardMode);
    connect(&_corridorPolyline, &TavMapPolyline::traceModeChanged, this,
            &CorridorScanComplexItem::_updateWizardMode);

    // Read after the connections are made, so that the path changes it signals reach the slots
    // above. The dirty flags are cleared last because those slots set them: a freshly made item
    // counts as unchanged.
    if (!kmlFile.isEmpty()) {
        _corridorPolyline.loadKMLFile(kmlFile);
        _corridorPolyline.setDirty(false);
    }
    setDirty(false);
}

QString CorridorScanComplexItem::patternName() const
{
    // Translated on the first call and then kept, so the name stays the same string for the rest
    // of the run.
    static const QString translatedName = tr(name);
    return translatedName;
}

void CorridorScanComplexItem::_polylineDirtyChanged(bool dirty)
{
    // Only a change to dirty is passed on. The polyline becoming clean says nothing about the
    // width or the other values, so it must not clear the item's flag.
    if (dirty) {
        _setDirty();
    }
}

void CorridorScanComplexItem::_updateWizardMode()
{
    // The wizard ends once the line is valid and tracing is over. Both signals lead here because
    // either condition may be met last.
    if (_corridorPolyline.isValid() && !_corridorPolyline.traceMode() && wizardMode()) {
        setWizardMode(false);
    }
}

void CorridorScanComplexItem::rotateEntryPoint()
{
    // Steps through 0, 1, 2, 3 and back to 0.
    _entryPoint = _entryPoint == lastEntryPoint ? 0 : _entryPoint + 1;
    _rebuildTransects();
    // The entry point is saved with the plan, so a new one must be saved too.
    _setDirty();
}

double CorridorScanComplexItem::timeBetweenShots() const
{
    // Distance over speed: 20 metres at 5 metres per second give 4 seconds. A speed of 0 gives 0
    // instead of a division by zero.
    return _terrainFlightSpeed == 0 ? 0 : _triggerDistance() / _terrainFlightSpeed;
}

void CorridorScanComplexItem::_rebuildCorridorPolygon()
{
    // A line needs two vertices. With fewer, the old outline is removed so that it does not
    // outlive the line.
    if (_corridorPolyline.count() < 2) {
        _surveyAreaPolygon.clear();
        return;
    }
    const double halfWidth = _corridorWidthFact.rawValue().toDouble() * 0.5;
    QList<QGeoCoordinate> outline = _corridorPolyline.offsetPolyline(halfWidth);
    QList<QGeoCoordinate> otherSide = _corridorPolyline.offsetPolyline(-halfWidth);
    // Reversing the second side makes the outline one ring. For vertices 0, 1, 2 it runs a0, a1,
    // a2, b2, b1, b0; without the reversal the closing edges would cross the corridor.
    std::reverse(otherSide.begin(), otherSide.end());
    outline.append(otherSide);
    _surveyAreaPolygon.clear();
    _surveyAreaPolygon.appendVertices(outline);
}

double CorridorScanComplexItem::_transectSpacing() const
{
    // Falling back to a very large spacing, not an error, lets _transectCount come out as 1 by its
    // usual division.
    const double spacing = _cameraCalc->adjustedFootprintSide()->rawValue().toDouble();
    // Closer lines than this cannot be flown: the corridor gets a single line.
    return spacing < 0.5 ? 100000.0 : spacing;
}

double CorridorScanComplexItem::_transectCount() const
{
    const double width = _corridorWidthFact.rawValue().toDouble();
    // Rounded up so that the lines cover the full width: 50 metres at a spacing of 20 give 3
    // lines, 40 give 2. A width of 0 or less still gets one line. The result stays a double so
    // that a huge count reaches the size check unconverted.
    return width > 0 ? std::ceil(width / _transectSpacing()) : 1;
}

double CorridorScanComplexItem::_plannedItemCount() const
{
    // Reckoned from the values alone, before any point exists. A polyline of 5 vertices has 3
    // inner ones, so 3 transects add 9 waypoints to what the base counts per transect.
    const double transects = _transectCount();
    // Every inner vertex of the polyline is a plain waypoint on every transect.
    const double innerItems = transects * qMax(_corridorPolyline.count() - 2, 0);
    return _plannedTransectItems(transects, innerItems);
}

QList<TransectStyleComplexItem::CoordRecord> CorridorScanComplexItem::_transect(double offset) const
{
    // The offset line must have at least two points, as its first, second and last are read
    // without a check; _rebuildTransectsPhase1 returns early for a shorter polyline.
    const QList<QGeoCoordinate> points = _corridorPolyline.offsetPolyline(offset);
    QList<CoordRecord> transect;
    transect.append({points.first(), CoordKindSurveyEntry});
    for (int i = 1; i < points.count() - 1; i++) {
        transect.append({points[i], CoordKindInterior});
    }
    transect.append({points.last(), CoordKindSurveyExit});

    const double turnaround = _turnAroundDistanceFact.rawValue().toDouble();
    if (turnaround > 0) {
        const QGeoCoordinate& first = points.first();
        const QGeoCoordinate& last = points.last();
        // The azimuth points from the end into the line, and the negative distance steps the other
        // way. A line that sets off eastwards gets its turnaround point to the west of its start,
        // in line with the first leg. The far end works the same way, looking back at its
        // neighbour.
        transect.prepend({_withoutAltitude(first.atDistanceAndAzimuth(-turnaround, first.azimuthTo(points[1]))),
                          CoordKindTurnaround});
        transect.append(
            {_withoutAltitude(last.atDistanceAndAzimuth(-turnaround, last.azimuthTo(points[points.count() - 2]))),
             CoordKindTurnaround});
    }
    return transect;
}

void CorridorScanComplexItem::_reverseTransect(QList<CoordRecord>& transect)
{
    // Reversing the order alone would leave the survey exit ahead of the entry, so the two kinds
    // are swapped. Interior and turnaround points mean the same in either direction and keep
    // theirs.
    std::reverse(transect.begin(), transect.end());
    for (CoordRecord& record : transect) {
        if (record.kind == CoordKindSurveyEntry) {
            record.kind = CoordKindSurveyExit;
        } else if (record.kind == CoordKindSurveyExit) {
            record.kind = CoordKindSurveyEntry;
        }
    }
}

void CorridorScanComplexItem::_rebuildTransectsPhase1()
{
    // A line still being drawn is not a refusal, so nothing is reported.
    if (_corridorPolyline.count() < 2) {
        return;
    }
    // Reads the outline made by _rebuildCorridorPolygon, which must therefore be up to date before
    // this runs.
    if (TavGeo::enclosesPole(_surveyAreaPolygon.coordinateList())) {
        _reportPatternRefusal(tr("The corridor reaches a pole, where it cannot be laid out. It stays empty."));
        return;
    }
    // Must come before the loop: a pattern that is too large is refused, and the user told, before
    // any transect takes memory.
    if (!_plannedItemsFitMission(_plannedItemCount())) {
        return;
    }
    const double spacing = _transectSpacing();
    const double halfWidth = _corridorWidthFact.rawValue().toDouble() * 0.5;
    // The planned item count has bounded the transects.
    const int count = Tav::checkedIntegral<int>(_transectCount(), 1, itemLimit).value_or(0);
    for (int i = 0; i < count; i++) {
        // From the positive edge inwards; an odd count puts the middle line on the centre.
        const double offset = count == 1 ? 0 : halfWidth - (spacing / 2 + i * spacing);
        _transects.append(_transect(offset));
    }

    // The entry point combines two choices: 1 and 3 start from the other side of the corridor, 2
    // and 3 from the other end of the line. So 0 changes nothing and 3 changes both.
    if (_entryPoint == 1 || _entryPoint == 3) {
        std::reverse(_transects.begin(), _transects.end());
    }
    if (_entryPoint == 2 || _entryPoint == 3) {
        for (QList<CoordRecord>& transect : _transects) {
            _reverseTransect(transect);
        }
    }
    // Every second line is flown backwards, so that each starts at the end where the one before it
    // finished. This has to follow the reordering: the first line flown then keeps the direction
    // the entry point chose, whether the count is odd or even.
    for (int i = 1; i < _transects.count(); i += 2) {
        _reverseTransect(_transects[i]);
    }
}

void CorridorScanComplexItem::_recalcCameraShots()
{
    const double triggerDistance = _triggerDistance();
    const QString shots = tr("camera shots");
    // A trigger distance of 0 means no shots and must be caught before the divisions below.
    if (triggerDistance == 0) {
        _cameraShots = 0;
    } else if (_cameraTriggerInTurnAroundFact.rawValue().toBool()) {
        // Triggering goes on through the turnarounds, so the whole flown distance counts;
        // _complexDistance must be current. A count over the limit is reported and leaves 0.
        _cameraShots = _patternCount(_complexDistance / triggerDistance, shots, shotLimit).value_or(0);
    } else {
        // Rounded per line before multiplying, as each line starts its shots afresh. A length of
        // 95 at 10 apart gives 10 shots a line and 30 for three lines, while rounding only the
        // total of 28.5 would give 29.
        const double alongLine = std::ceil(_corridorPolyline.length() / triggerDistance);
        _cameraShots = _patternCount(alongLine * _transectCount(), shots, shotLimit).value_or(0);
    }
    emit cameraShotsChanged();
}

// Plan file and presets

QJsonObject CorridorScanComplexItem::_saveObject()
{
    QJsonObject saveObject;
    // The shared block goes in first, so the keys set below win if a name occurs in both.
    _saveBlock(saveObject);
    saveObject[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;
    saveObject[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
    saveObject[QLatin1String(jsonComplexItemTypeKey)] =
        QLatin1String(CorridorScanComplexItem::jsonComplexItemTypeValue);
    saveObject[QLatin1String(jsonCorridorWidthKey)] = _corridorWidthFact.rawValue().toDouble();
    saveObject[QLatin1String(jsonEntryPointKey)] = _entryPoint;
    _corridorPolyline.saveToJson(saveObject);
    return saveObject;
}

void CorridorScanComplexItem::save(QJsonArray& missionItems)
{
    missionItems.append(_saveObject());
}

void CorridorScanComplexItem::savePreset(const QString& name)
{
    _storePreset(name, _saveObject());
}

void CorridorScanComplexItem::loadPreset(const QString& name)
{
    QString errorString;
    // The current sequence number is passed back in, because loading sets it and a preset must not
    // move the item in the mission. An unknown name fetches an empty object, which fails the key
    // check and ends in the message.
    if (!_load(_fetchPreset(name), sequenceNumber(), errorString, true /* forPresets */)) {
        tavApp()->showAppMessage(tr("Internal Error: Preset load failed. Name: %1 Error: %2").arg(name, errorString));
    }
    // The entry point is assigned without a signal, so the transects are rebuilt here explicitly.
    _rebuildTransects();
}

bool CorridorScanComplexItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    return _load(complexObject, sequenceNumber, errorString, false /* forPresets */);
}

bool CorridorScanComplexItem::_load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString,
                                    bool forPresets)
{
    // Set for a plan but not for a preset, and cleared before the result is looked at, so a failed
    // load does not leave it on.
    _loadInProgress = !forPresets;
    const bool loaded = _loadChecked(complexObject, sequenceNumber, errorString, forPresets);
    _loadInProgress = false;
    if (!loaded) {
        return false;
    }
    // The distance comes first because the shot count may be derived from it. Shots are reckoned
    // only if loading left the count at 0; a count already there is kept.
    _updateComplexDistance();
    if (_cameraShots == 0) {
        _recalcCameraShots();
    }
    return true;
}

bool CorridorScanComplexItem::_loadChecked(const QJsonObject& complexObject, int sequenceNumber,
                                           QString& errorString, bool forPresets)
{
    const QList<JsonHelper::KeyValidateInfo> keyInfo{
        {QLatin1String(JsonHelper::jsonVersionKey), QJsonValue::Double, true},
        {QLatin1String(jsonTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonComplexItemTypeKey), QJsonValue::String, true},
        {QLatin1String(jsonCorridorWidthKey), QJsonValue::Double, true},
        {QLatin1String(jsonEntryPointKey), QJsonValue::Double, true},
        {QLatin1String(jsonPolylineKey), QJsonValue::Array, true},
    };
    // Presence and type are checked first, and the entry point's range only if that succeeds.
    // Keys, item type and version are all settled before the first member is changed.
    if (!JsonHelper::validateKeys(complexObject, keyInfo, errorString) ||
        !JsonHelper::validateWholeNumber(complexObject, QLatin1String(jsonEntryPointKey), 0, lastEntryPoint,
                                         errorString)) {
        return false;
    }
    const QString type = complexObject[QLatin1String(jsonTypeKey)].toString();
    const QString complexItemType = complexObject[QLatin1String(jsonComplexItemTypeKey)].toString();
    if (type != QLatin1String(jsonComplexItemValue) ||
        complexItemType != QLatin1String(CorridorScanComplexItem::jsonComplexItemTypeValue)) {
        errorString = tr("%1 does not support loading this complex mission item type: %2:%3")
                          .arg(QCoreApplication::applicationName(), type, complexItemType);
        return false;
    }
    const int version = complexObject[QLatin1String(JsonHelper::jsonVersionKey)].toInt();
    if (version != jsonVersion) {
        errorString = tr("%1 complex item version %2 not supported")
                          .arg(QLatin1String(CorridorScanComplexItem::jsonComplexItemTypeValue))
                          .arg(version);
        return false;
    }
    // A preset carries a polyline too, as _saveObject writes it for both uses, but it is not read:
    // the settings are applied to the corridor the user has drawn.
    if (!forPresets && !_corridorPolyline.loadFromJson(complexObject, errorString)) {
        return false;
    }
    setSequenceNumber(sequenceNumber);
    if (!_loadBlock(complexObject, forPresets, errorString)) {
        return false;
    }
    // A changed width signals its fact, which rebuilds the outline and marks the item dirty
    // through the constructor's connections.
    _corridorWidthFact.setRawValue(complexObject[QLatin1String(jsonCorridorWidthKey)].toDouble());
    _entryPoint = complexObject[QLatin1String(jsonEntryPointKey)].toInt();
    return true;
}
