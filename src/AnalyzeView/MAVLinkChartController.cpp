/*
 * Keeps a chart's axis bounds and drives the redrawing of its fields. Adding a field starts the
 * refresh timer; each tick first moves the time window to the present and then has the attached
 * fields update their series. Removing the last field stops the timer. The value bounds change
 * separately, through a chosen fixed range or through the fields' own ranges.
 */
#include "MAVLinkChartController.h"

#include "MAVLinkInspectorController.h"
#include "TavMAVLinkMessageField.h"

#include <algorithm>
#include <optional>

namespace {

// Changes smaller than this leave a bound as it is.
constexpr double rangeEpsilon = 0.000001;

} // namespace

MAVLinkChartController::MAVLinkChartController(MAVLinkInspectorController* parent, int chartIndex, Clock clock)
    : QObject(parent)
    , _controller(parent)
    , _chartIndex(chartIndex)
    , _clock(std::move(clock))
{
    connect(&_refreshTimer, &QTimer::timeout, this, &MAVLinkChartController::_refreshSeries);
    // Gives the time axis a valid window before the first field is added.
    _updateXRange();
}

MAVLinkChartController::~MAVLinkChartController()
{
    // The fields outlive the chart; they must not feed it afterwards.
    for (TavMAVLinkMessageField* field : qAsConst(_fields)) {
        // The pointer is null if the field has been destroyed, and a field now attached to another
        // chart must keep its series.
        if (field && field->chart() == this) {
            field->delSeries();
        }
    }
}

QVariantList MAVLinkChartController::chartFields() const
{
    QVariantList fields;
    for (TavMAVLinkMessageField* field : _fields) {
        if (field) {
            fields.append(QVariant::fromValue(field));
        }
    }
    return fields;
}

void MAVLinkChartController::addSeries(TavMAVLinkMessageField* field, QtCharts::QAbstractSeries* series)
{
    // A field is plotted once per chart, so adding it again changes nothing.
    if (!field || !series || _fields.contains(field)) {
        return;
    }
    _fields.append(field);
    field->addSeries(this, series);
    emit chartFieldsChanged();
    _refreshTimer.start(refreshIntervalMs);
}

void MAVLinkChartController::delSeries(TavMAVLinkMessageField* field)
{
    if (!field) {
        return;
    }
    // Detaching is tried even if the field is not in this chart's list, but never when it belongs
    // to another chart.
    if (field->chart() == this) {
        field->delSeries();
    }
    if (!_fields.removeOne(field)) {
        return;
    }
    emit chartFieldsChanged();
    if (_fields.isEmpty()) {
        _updateXRange();
        _refreshTimer.stop();
    }
}

void MAVLinkChartController::setRangeXIndex(quint32 index)
{
    _rangeXIndex = index;
    emit rangeXIndexChanged();
    _updateXRange();
}

void MAVLinkChartController::setRangeYIndex(quint32 index)
{
    // An index past the list leaves both the index and the bounds as they were.
    const std::optional<double> range = MAVLinkInspectorController::valueRange(index);
    if (!range) {
        return;
    }
    _rangeYIndex = index;
    emit rangeYIndexChanged();
    // Index 0 is Auto and keeps the present bounds until updateYRange is called. Index 3 stands
    // for 100 and gives -100 to 100.
    if (index > 0) {
        _setRangeY(-*range, *range);
    }
}

void MAVLinkChartController::updateYRange()
{
    std::optional<double> minimum;
    std::optional<double> maximum;
    for (const TavMAVLinkMessageField* field : qAsConst(_fields)) {
        if (field) {
            // The first live field supplies both starting values, so no made-up bound gets in.
            // Fields spanning -2 to 3 and 0 to 8 give -2 to 8. With no live field the bounds stay.
            minimum = std::min(minimum.value_or(field->rangeMin()), field->rangeMin());
            maximum = std::max(maximum.value_or(field->rangeMax()), field->rangeMax());
        }
    }
    if (minimum && maximum) {
        _setRangeY(*minimum, *maximum);
    }
}

void MAVLinkChartController::_setRangeY(double minimum, double maximum)
{
    // Each bound is compared with its stored value and announced only when it moves.
    if (qAbs(minimum - _rangeYMin) > rangeEpsilon) {
        _rangeYMin = minimum;
        emit rangeYMinChanged();
    }
    if (qAbs(maximum - _rangeYMax) > rangeEpsilon) {
        _rangeYMax = maximum;
        emit rangeYMaxChanged();
    }
}

void MAVLinkChartController::_refreshSeries()
{
    _updateXRange();
    for (TavMAVLinkMessageField* field : qAsConst(_fields)) {
        if (field && field->chart() == this) {
            field->updateSeries();
        }
    }
}

void MAVLinkChartController::_updateXRange()
{
    const std::optional<int> durationMs = MAVLinkInspectorController::timeScaleMs(_rangeXIndex);
    if (!durationMs) {
        return;
    }
    // The clock is read once so that the window is exactly as wide as the time scale. At 12000 ms
    // with the 5-second scale it runs from 7000 to 12000. Both ends are stored before either
    // signal goes out.
    const qint64 now = _clock();
    _rangeXMax = QDateTime::fromMSecsSinceEpoch(now);
    _rangeXMin = QDateTime::fromMSecsSinceEpoch(now - *durationMs);
    emit rangeXMinChanged();
    emit rangeXMaxChanged();
}
