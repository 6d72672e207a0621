#pragma once

#include <QList>
#include <QObject>

class MissionItem;
class PlanMasterController;
class QmlObjectListModel;

// Base of the optional command groups an item carries after its own mission
// item (camera and speed settings): they add their commands when the plan is
// built and absorb them again when a plan is read back.
class Section : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool settingsSpecified READ settingsSpecified NOTIFY settingsSpecifiedChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)

public:
    Section(PlanMasterController* masterController, QObject* parent);

    virtual bool available() const = 0;
    virtual bool settingsSpecified() const = 0;
    virtual bool dirty() const = 0;
    virtual void setAvailable(bool available) = 0;
    virtual void setDirty(bool dirty) = 0;
    // Absorbs the section's commands found at scanIndex (just after the
    // owner), removing them from the list.
    virtual bool scanForSection(QmlObjectListModel* visualItems, int scanIndex) = 0;
    // Appends the section's commands, created with that parent, numbered
    // from seqNum on; seqNum ends after the last.
    virtual void appendSectionMissionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum) = 0;
    virtual int itemCount() const = 0;

signals:
    void availableChanged(bool available);
    void settingsSpecifiedChanged(bool settingsSpecified);
    void dirtyChanged(bool dirty);
    void itemCountChanged(int itemCount);

protected:
    PlanMasterController* const _masterController;
    bool _available = false;
    bool _dirty = false;
};
