/*
 * Drives the transect-style base with fixed input: lay stores the transects and starts a rebuild,
 * and the phase-one override hands the stored lists to the base in place of computed ones.
 */
#include "TestTransectItem.h"

TestTransectItem::TestTransectItem(PlanMasterController* masterController)
    : TransectStyleComplexItem(masterController, false /* flyView */, QLatin1String(settingsGroup))
{
}

void TestTransectItem::lay(const QList<QList<CoordRecord>>& transects)
{
    _laid = transects;
    _rebuildTransects();
}

void TestTransectItem::save(QJsonArray& missionItems)
{
    QJsonObject pattern{{"type", "ComplexItem"}, {"complexItemType", "TestTransects"}, {"version", 1}};
    _saveBlock(pattern);
    missionItems.append(pattern);
}

bool TestTransectItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    // Set before the sequence number changes and cleared on success and failure alike, so a
    // refused block doesn't leave the item marked as loading.
    _loadInProgress = true;
    setSequenceNumber(sequenceNumber);
    const bool loaded = _loadBlock(complexObject, false /* forPresets */, errorString);
    _loadInProgress = false;
    return loaded;
}

void TestTransectItem::_rebuildTransectsPhase1()
{
    _transects = _laid;
}

void TestTransectItem::_recalcCameraShots()
{
    _cameraShots = 0;
    emit cameraShotsChanged();
}
