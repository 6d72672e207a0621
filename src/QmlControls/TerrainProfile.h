#pragma once

#include <QList>
#include <QQuickItem>

class FlightPathSegment;
class MissionController;
class QmlObjectListModel;
class QSGGeometryNode;
class VisualMissionItem;

// The mission seen from the side: distance along the mission from left to
// right, altitude above mean sea level from bottom to top. It draws the
// terrain under the flight path, the legs without terrain, the flight path
// and the legs that hit the terrain, each in its own colour, from the
// flight-path segments of the mission's items and patterns, and publishes
// the scale it drew with so that QML can put axes beside it. A mission of no
// length or of no altitude range draws nothing. GUI thread: the scene graph
// synchronises on it with the basic render loop.
class TerrainProfile : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(MissionController* missionController READ missionController WRITE setMissionController NOTIFY
                   missionControllerChanged)
    Q_PROPERTY(double visibleWidth READ visibleWidth WRITE setVisibleWidth NOTIFY visibleWidthChanged)
    Q_PROPERTY(double pixelsPerMeter READ pixelsPerMeter WRITE setPixelsPerMeter NOTIFY pixelsPerMeterChanged)
    Q_PROPERTY(double minAMSLAlt READ minAMSLAlt WRITE setMinAMSLAlt NOTIFY minAMSLAltChanged)
    Q_PROPERTY(double maxAMSLAlt READ maxAMSLAlt WRITE setMaxAMSLAlt NOTIFY maxAMSLAltChanged)

public:
    explicit TerrainProfile(QQuickItem* parent = nullptr);

    // The children of the drawing's root node, in drawing order.
    enum Child {
        TerrainChild = 0,
        MissingTerrainChild = 1,
        FlightPathChild = 2,
        CollisionChild = 3,
        ChildCount = 4,
    };

    MissionController* missionController() const { return _missionController; }
    // Pixels the whole mission distance spans.
    double visibleWidth() const { return _visibleWidth; }
    double pixelsPerMeter() const { return _pixelsPerMeter; }
    double minAMSLAlt() const { return _minAMSLAlt; }
    double maxAMSLAlt() const { return _maxAMSLAlt; }

    void setMissionController(MissionController* missionController);
    void setVisibleWidth(double visibleWidth);
    void setPixelsPerMeter(double pixelsPerMeter);
    void setMinAMSLAlt(double minAMSLAlt);
    void setMaxAMSLAlt(double maxAMSLAlt);

signals:
    void missionControllerChanged();
    void visibleWidthChanged();
    void pixelsPerMeterChanged();
    void minAMSLAltChanged();
    void maxAMSLAltChanged();
    // Queued and compressed: a burst of requests redraws once.
    void _updateSignal();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* updatePaintNodeData) override;

private slots:
    void _newVisualItems();

private:
    // What the survey pass counts over all segments.
    struct Survey {
        int flightProfileLines = 0;
        int terrainPoints = 0;
        int missingTerrainSegments = 0;
        int collisionSegments = 0;
        double minTerrainHeight;
        double maxTerrainHeight;
    };

    // The pattern's segments, then the item's own segment to the next item.
    static QList<FlightPathSegment*> _segmentsOf(VisualMissionItem* item);
    static QSGNode* _createRootNode();
    Survey _survey() const;
    // Sets the published range from the mission's altitudes and the terrain's.
    void _updateRange(const Survey& survey);
    // Fills the four geometries, sized by the survey, walking the mission.
    void _fillGeometries(QSGNode* root);

    MissionController* _missionController = nullptr;
    QmlObjectListModel* _visualItems = nullptr;
    double _visibleWidth = 0;
    double _pixelsPerMeter = 0;
    double _minAMSLAlt = 0;
    double _maxAMSLAlt = 0;
    int _paintCounter = 0;
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(TerrainProfile*)
