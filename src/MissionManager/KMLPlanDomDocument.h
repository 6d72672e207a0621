#pragma once

#include "KMLDomDocument.h"

#include <QList>

class MissionCommandUIInfo;
class MissionItem;
class QGeoCoordinate;
class Vehicle;

// The KML export of a plan: the base document with the mission-line and
// survey-polygon styles, the mission's items as placemarks and its flight
// path. All altitudes are written as absolute.
class KMLPlanDomDocument : public KMLDomDocument
{
public:
    explicit KMLPlanDomDocument(const QString& name);

    // The items stay owned by the caller.
    void addMissionItems(Vehicle* vehicle, const QList<MissionItem*>& items);

    static const char* const missionLineStyleName;
    static const char* const surveyPolygonStyleName;

private:
    void _addStyles();
    void _addItemPlacemark(QDomElement& folder, const MissionItem& item, const MissionCommandUIInfo& uiInfo,
                           const QGeoCoordinate& coordinate, double homeAltitude);
    QDomElement _addStyle(const char* id);
};
