/*
 * Draws a mission's terrain heights, flight path, terrain gaps and collisions as coloured lines in
 * the Qt Quick scene graph. Mission changes end in _updateSignal, whose queued connection asks for
 * a repaint, and Qt then calls updatePaintNode. That method walks the segments twice: _survey
 * counts vertices and finds the height range, then _fillGeometries writes the vertices into
 * geometries of exactly that size. Both walks must apply the same conditions, because the writer
 * has no bounds check. Qt blocks the GUI thread during updatePaintNode, so the mission objects can
 * be read there.
 */
#include "TerrainProfile.h"

#include "ComplexMissionItem.h"
#include "FlightPathSegment.h"
#include "MissionController.h"
#include "QmlObjectListModel.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "VisualMissionItem.h"

#include <QMetaMethod>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>

#include <cmath>

TAV_LOGGING_CATEGORY(TerrainProfileLog, "TerrainProfileLog")

namespace {

// Headroom above the highest altitude and below the lowest, of the range.
constexpr double rangeMargin = 0.1;
constexpr float lineWidth = 2;

struct ChildStyle {
    const char* colour;
    QSGGeometry::DrawingMode drawingMode;
};

// The order must match the child indices, since nodes are appended in this order and later found
// by index. Children are painted in order too, so red lies over orange. A strip joins n points
// into one line through them all, while DrawLines takes separate pairs and can leave gaps.
const ChildStyle childStyles[TerrainProfile::ChildCount] = {
    {"green", QSGGeometry::DrawLineStrip},
    {"yellow", QSGGeometry::DrawLines},
    {"orange", QSGGeometry::DrawLines},
    {"red", QSGGeometry::DrawLines},
};

// A height the terrain service could not give is drawn at sea level.
double drawnHeight(const QVariant& height)
{
    const double value = height.toDouble();
    return std::isnan(value) ? 0 : value;
}

// Asked by both _survey and _fillGeometries, which keeps the number of lines counted equal to the
// number written.
bool hasFlightLine(const FlightPathSegment& segment)
{
    if (std::isnan(segment.coord1AMSLAlt()) || std::isnan(segment.coord2AMSLAlt())) {
        return false;
    }
    // A leg flown above the terrain follows heights it does not know yet.
    return segment.segmentType() != FlightPathSegment::SegmentTypeTerrainFrame ||
           !segment.amslTerrainHeights().isEmpty();
}

// Metres from the segment's start to each of its terrain heights.
QList<double> heightDistances(const FlightPathSegment& segment)
{
    // With four heights, a spacing of 30 and a final spacing of 10 the result is 0, 30, 60, 70.
    // With two heights the only step is the final one, and an empty list gives an empty result.
    QList<double> distances;
    const int count = segment.amslTerrainHeights().count();
    double distance = 0;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            distance += index == count - 1 ? segment.finalDistanceBetween() : segment.distanceBetween();
        }
        distances.append(distance);
    }
    return distances;
}

// Writes the vertices of one child's geometry in order.
class VertexWriter
{
public:
    // Keeps a raw pointer into the vertex memory, so allocate() must have been called before: it
    // can replace that memory. The cast relies on the child being a geometry node, as
    // _createRootNode makes them.
    explicit VertexWriter(QSGNode* child)
        : _vertices(static_cast<QSGGeometryNode*>(child)->geometry()->vertexDataAsPoint2D())
    {
    }

    void add(const QPointF& point)
    {
        // Nothing stops a write past the end; the counts from _survey are the only limit.
        _vertices[_next++].set(static_cast<float>(point.x()), static_cast<float>(point.y()));
    }

private:
    QSGGeometry::Point2D* const _vertices;
    int _next = 0;
};

} // namespace

TerrainProfile::TerrainProfile(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag Qt never calls updatePaintNode for the item.
    setFlag(QQuickItem::ItemHasContents, true);
    // The vertical scale depends on the height. Width is not connected, because updatePaintNode
    // sets it itself from the visible width.
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
    connect(this, &TerrainProfile::visibleWidthChanged, this, &QQuickItem::update);
    // Queued, so the repaint is requested from the event loop and not in the middle of the code
    // that emitted.
    connect(this, &TerrainProfile::_updateSignal, this, &QQuickItem::update, Qt::QueuedConnection);
    tavApp()->addCompressedSignal(QMetaMethod::fromSignal(&TerrainProfile::_updateSignal));
}

void TerrainProfile::setMissionController(MissionController* missionController)
{
    if (missionController == _missionController) {
        return;
    }
    if (_missionController) {
        // Drops every connection from the old controller to this item, so it can no longer trigger
        // repaints or swap the visual items.
        disconnect(_missionController, nullptr, this, nullptr);
    }
    _missionController = missionController;
    _visualItems = missionController ? missionController->visualItems() : nullptr;
    emit missionControllerChanged();
    if (missionController) {
        connect(missionController, &MissionController::visualItemsChanged, this, &TerrainProfile::_newVisualItems);
        // Relays one signal to another, so recalculations take the same path to update() as the
        // other mission changes.
        connect(missionController, &MissionController::recalcTerrainProfile, this, &TerrainProfile::_updateSignal,
                Qt::QueuedConnection);
    }
    emit _updateSignal();
}

void TerrainProfile::setVisibleWidth(double visibleWidth)
{
    // Ignores rounding noise, so a layout that reports nearly the same width causes no repaint.
    if (Tav::fuzzyCompare(visibleWidth, _visibleWidth)) {
        return;
    }
    _visibleWidth = visibleWidth;
    emit visibleWidthChanged();
}

void TerrainProfile::setPixelsPerMeter(double pixelsPerMeter)
{
    // updatePaintNode calls this at each paint, and the test keeps an unchanged scale from
    // emitting every time. The signal is deliberately absent from the constructor's connections to
    // update(): a repaint requested from within a paint would feed itself.
    if (Tav::fuzzyCompare(pixelsPerMeter, _pixelsPerMeter)) {
        return;
    }
    _pixelsPerMeter = pixelsPerMeter;
    emit pixelsPerMeterChanged();
}

void TerrainProfile::setMinAMSLAlt(double minAMSLAlt)
{
    if (Tav::fuzzyCompare(minAMSLAlt, _minAMSLAlt)) {
        return;
    }
    _minAMSLAlt = minAMSLAlt;
    emit minAMSLAltChanged();
}

void TerrainProfile::setMaxAMSLAlt(double maxAMSLAlt)
{
    if (Tav::fuzzyCompare(maxAMSLAlt, _maxAMSLAlt)) {
        return;
    }
    _maxAMSLAlt = maxAMSLAlt;
    emit maxAMSLAltChanged();
}

void TerrainProfile::_newVisualItems()
{
    // The controller may now have another list, so the pointer cached earlier must not be used any
    // more.
    _visualItems = _missionController->visualItems();
    emit _updateSignal();
}

// Returns the segments in mission order: a pattern's own first, then the item's simple segment.
// _fillGeometries adds up their distances, so another order would draw them in the wrong place. A
// pattern with three segments and a simple one gives four; a simple item gives one or none.
QList<FlightPathSegment*> TerrainProfile::_segmentsOf(VisualMissionItem* item)
{
    QList<FlightPathSegment*> segments;
    if (auto* complexItem = qobject_cast<ComplexMissionItem*>(item)) {
        QmlObjectListModel* patternSegments = complexItem->flightPathSegments();
        for (int index = 0; index < patternSegments->count(); ++index) {
            segments.append(patternSegments->value<FlightPathSegment>(index));
        }
    }
    if (FlightPathSegment* ownSegment = item->simpleFlightPathSegment()) {
        segments.append(ownSegment);
    }
    return segments;
}

TerrainProfile::Survey TerrainProfile::_survey() const
{
    Survey survey;
    // fmin and fmax return the other operand when one is NaN. The first real height therefore
    // replaces this start value and unknown heights are passed over: NaN, 12, 8 gives 8 and 12. If
    // no height is known, both stay NaN.
    survey.minTerrainHeight = Tav::notANumber;
    survey.maxTerrainHeight = Tav::notANumber;
    for (int itemIndex = 0; itemIndex < _visualItems->count(); ++itemIndex) {
        for (FlightPathSegment* segment : _segmentsOf(_visualItems->value<VisualMissionItem>(itemIndex))) {
            const QVariantList heights = segment->amslTerrainHeights();
            if (hasFlightLine(*segment)) {
                const bool terrainFrame = segment->segmentType() == FlightPathSegment::SegmentTypeTerrainFrame;
                // A terrain-frame leg with five heights is drawn as four lines, any other leg as
                // one. hasFlightLine has ruled out an empty list, so the count cannot become -1.
                survey.flightProfileLines += terrainFrame ? heights.count() - 1 : 1;
            }
            if (heights.isEmpty()) {
                ++survey.missingTerrainSegments;
            }
            // Counts unknown heights as well, because they too get a vertex, at sea level.
            survey.terrainPoints += heights.count();
            for (const QVariant& height : heights) {
                survey.minTerrainHeight = std::fmin(survey.minTerrainHeight, height.toDouble());
                survey.maxTerrainHeight = std::fmax(survey.maxTerrainHeight, height.toDouble());
            }
            if (segment->terrainCollision()) {
                ++survey.collisionSegments;
            }
        }
    }
    return survey;
}

void TerrainProfile::_updateRange(const Survey& survey)
{
    // With no terrain height known the survey's NaN drops out, and the controller's altitudes
    // alone set the range.
    double minAltitude = std::fmin(_missionController->minAMSLAltitude(), survey.minTerrainHeight);
    double maxAltitude = std::fmax(_missionController->maxAMSLAltitude(), survey.maxTerrainHeight);
    // For 100 to 200 the margin is 10 and the range becomes 90 to 210. For 5 to 105 the floor
    // would be -5 and stops at 0, with 115 on top. For -20 to 80 the floor stays at -20 and the
    // top becomes 90.
    const double margin = (maxAltitude - minAltitude) * rangeMargin;
    maxAltitude += margin;
    // A floor at or below sea level is kept; one above it drops no lower than sea level.
    if (minAltitude > 0) {
        minAltitude = qMax(minAltitude - margin, 0.0);
    }
    setMinAMSLAlt(minAltitude);
    setMaxAMSLAlt(maxAltitude);
}

QSGNode* TerrainProfile::_createRootNode()
{
    auto* root = new QSGNode();
    for (const ChildStyle& style : childStyles) {
        auto* child = new QSGGeometryNode();
        // Starts with no vertices; updatePaintNode sets the real number at each paint.
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), 0);
        geometry->setDrawingMode(style.drawingMode);
        geometry->setLineWidth(lineWidth);
        child->setGeometry(geometry);
        // With the two ownership flags the node deletes its geometry and material along with
        // itself; without them both would leak when the tree goes.
        child->setFlag(QSGNode::OwnsGeometry);
        auto* material = new QSGFlatColorMaterial();
        material->setColor(QColor(QLatin1String(style.colour)));
        child->setMaterial(material);
        child->setFlag(QSGNode::OwnsMaterial);
        root->appendChildNode(child);
    }
    return root;
}

// Expects the range and scale to be set, the range to be above zero and the geometries to be
// allocated, which is why it is called only for a drawable mission.
void TerrainProfile::_fillGeometries(QSGNode* root)
{
    VertexWriter terrain(root->childAtIndex(TerrainChild));
    VertexWriter missingTerrain(root->childAtIndex(MissingTerrainChild));
    VertexWriter flightPath(root->childAtIndex(FlightPathChild));
    VertexWriter collision(root->childAtIndex(CollisionChild));

    const double itemHeight = height();
    const double range = _maxAMSLAlt - _minAMSLAlt;
    double missionDistance = 0;
    // Captures missionDistance by reference, so the same call moves right as the walk advances.
    // Screen y grows downwards, hence the subtraction: in an item 200 high with a range of 90 to
    // 210, altitude 90 gives 200, 150 gives 100 and 210 gives 0.
    const auto point = [&](double segmentDistance, double altitude) {
        return QPointF((missionDistance + segmentDistance) * _pixelsPerMeter,
                       itemHeight - (altitude - _minAMSLAlt) / range * itemHeight);
    };

    for (int itemIndex = 0; itemIndex < _visualItems->count(); ++itemIndex) {
        auto* item = _visualItems->value<VisualMissionItem>(itemIndex);
        // Later items stay in place while a pattern's own segments are still to come.
        auto* complexItem = qobject_cast<ComplexMissionItem*>(item);
        if (complexItem && complexItem->flightPathSegments()->count() == 0) {
            // Only without segments: once they exist their own distances are added below, and this
            // would count the pattern twice.
            missionDistance += complexItem->complexDistance();
        }
        for (FlightPathSegment* segment : _segmentsOf(item)) {
            const QVariantList heights = segment->amslTerrainHeights();
            const QList<double> distances = heightDistances(*segment);
            for (int index = 0; index < heights.count(); ++index) {
                terrain.add(point(distances[index], drawnHeight(heights[index])));
            }
            if (heights.isEmpty()) {
                // A gap in the terrain data is drawn along the bottom edge for the length of the
                // segment. Only x is taken from point(), so the altitude passed does not matter.
                missingTerrain.add(QPointF(point(0, 0).x(), itemHeight));
                missingTerrain.add(QPointF(point(segment->totalDistance(), 0).x(), itemHeight));
            }
            const QPointF lineStart = point(0, segment->coord1AMSLAlt());
            const QPointF lineEnd = point(segment->totalDistance(), segment->coord2AMSLAlt());
            if (hasFlightLine(*segment)) {
                if (segment->segmentType() == FlightPathSegment::SegmentTypeTerrainFrame) {
                    // The vehicle keeps its height above the terrain along the leg.
                    const double heightAboveTerrain = segment->coord1AMSLAlt() - drawnHeight(heights.first());
                    // With a start altitude of 150 over ground at 100 the leg is flown 50 above
                    // the terrain, so where the ground is 120 the line is drawn at 170.
                    const auto flownPoint = [&](int index) {
                        return point(distances[index], heightAboveTerrain + drawnHeight(heights[index]));
                    };
                    // DrawLines needs both ends of each line, so inner points are written twice:
                    // five heights give eight vertices, twice the four lines counted in _survey.
                    for (int index = 1; index < heights.count(); ++index) {
                        flightPath.add(flownPoint(index - 1));
                        flightPath.add(flownPoint(index));
                    }
                } else {
                    flightPath.add(lineStart);
                    flightPath.add(lineEnd);
                }
            }
            if (segment->terrainCollision()) {
                collision.add(lineStart);
                collision.add(lineEnd);
            }
            // Must come after the segment's last point, as it moves the origin used by point() to
            // the next segment.
            missionDistance += segment->totalDistance();
        }
    }
}

QSGNode* TerrainProfile::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* /*updatePaintNodeData*/)
{
    if (!_missionController) {
        // Without a controller the visual items are null too, so nothing may be surveyed; the
        // earlier picture, if there is one, stays as it is.
        return oldNode;
    }
    const Survey survey = _survey();
    // Has to precede the scale and the filling, which both use the altitude range it sets.
    _updateRange(survey);
    qCDebug(TerrainProfileLog) << "missionController min/max" << _missionController->minAMSLAltitude()
                               << _missionController->maxAMSLAltitude();
    qCDebug(TerrainProfileLog)
        << QStringLiteral("updatePaintNode counter:%1 cFlightProfileSegments:%2 cTerrainProfilePoints:%3 "
                          "cMissingTerrainSegments:%4 cTerrainCollisionSegments:%5 _minAMSLAlt:%6 _maxAMSLAlt:%7 "
                          "maxTerrainHeight:%8")
               .arg(_paintCounter++)
               .arg(survey.flightProfileLines)
               .arg(survey.terrainPoints)
               .arg(survey.missingTerrainSegments)
               .arg(survey.collisionSegments)
               .arg(_minAMSLAlt)
               .arg(_maxAMSLAlt)
               .arg(survey.maxTerrainHeight);

    // A mission of no length or no altitude range has no scale to draw at.
    const double missionDistance = _missionController->missionDistance();
    const double range = _maxAMSLAlt - _minAMSLAlt;
    // A NaN fails the comparison with zero and an infinity fails isfinite, so neither reaches a
    // division or a vertex.
    const bool drawable = missionDistance > 0 && std::isfinite(missionDistance) && range > 0 && std::isfinite(range);
    // A visible width of 800 over a mission of 2000 metres gives 0.4 pixels per metre.
    setPixelsPerMeter(drawable ? _visibleWidth / missionDistance : 0);

    // The tree is built at the first paint and reused afterwards; only the vertices change.
    QSGNode* root = oldNode ? oldNode : _createRootNode();
    // Listed in the order of the child indices. The zeros matter: they empty the geometries, so an
    // old picture disappears when the mission can no longer be drawn.
    const int vertexCounts[ChildCount] = {
        drawable ? survey.terrainPoints : 0,
        drawable ? 2 * survey.missingTerrainSegments : 0,
        drawable ? 2 * survey.flightProfileLines : 0,
        drawable ? 2 * survey.collisionSegments : 0,
    };
    for (int child = 0; child < ChildCount; ++child) {
        auto* node = static_cast<QSGGeometryNode*>(root->childAtIndex(child));
        node->geometry()->allocate(vertexCounts[child]);
        // Tells the renderer to take the new vertices. Marking before filling is fine, as it looks
        // at them only after this method has returned.
        node->markDirty(QSGNode::DirtyGeometry);
    }
    if (drawable) {
        _fillGeometries(root);
    }

    setImplicitWidth(_visibleWidth);
    setWidth(implicitWidth());
    return root;
}

#include "moc_TerrainProfile.cpp"
