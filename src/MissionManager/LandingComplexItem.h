#pragma once

#include "ComplexMissionItem.h"

#include <functional>

class MissionItem;
class QmlObjectListModel;

// Base of the landing patterns: what the fixed-wing and VTOL landings share,
// among it the recognition of a landing pattern among plain loaded items.
class LandingComplexItem : public ComplexMissionItem
{
    Q_OBJECT

public:
    LandingComplexItem(PlanMasterController* masterController, bool flyView);

    // Tells whether a mission item is the landing of this pattern kind.
    using IsValidLandItemFunc = std::function<bool(const MissionItem& missionItem)>;
    using CreateItemFunc = std::function<LandingComplexItem*(PlanMasterController* masterController, bool flyView)>;

    // Replaces the plain items at the end of the list that make up a landing
    // pattern by one pattern item; false when the list ends in none. The
    // patterns do not build their items yet, so no plain items can be theirs.
    static bool _scanForItem(QmlObjectListModel* visualItems, bool flyView, PlanMasterController* masterController,
                             const IsValidLandItemFunc& isValidLandItem, const CreateItemFunc& createItem);
};
