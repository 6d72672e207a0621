/*
 * Keeps one message field's latest value and, while a chart plots it, a ring of timestamped
 * samples. updateValue takes in each decoded value and buffers it only while a series is attached;
 * updateSeries later copies the ring to the series in one go. Both addSeries and delSeries tell
 * the owning message, so that it can work out again whether any of its fields is plotted.
 */
#include "TavMAVLinkMessageField.h"

#include "MAVLinkChartController.h"
#include "TavMAVLinkMessage.h"

#include <QXYSeries>

#include <algorithm>

namespace {

// Changes smaller than this leave a range as it is.
constexpr double rangeEpsilon = 0.000001;

} // namespace

TavMAVLinkMessageField::TavMAVLinkMessageField(TavMAVLinkMessage* parent, const QString& name, const QString& type)
    : QObject(parent)
    , _message(parent)
    , _name(name)
    , _type(type)
{
}

QString TavMAVLinkMessageField::label() const
{
    return _message->name() + QStringLiteral(": ") + _name;
}

int TavMAVLinkMessageField::chartIndex() const
{
    // 0 also stands for a field that no chart plots, so look at series() before relying on the
    // index.
    return _chart ? _chart->chartIndex() : 0;
}

void TavMAVLinkMessageField::setSelectable(bool selectable)
{
    if (selectable == _selectable) {
        return;
    }
    _selectable = selectable;
    emit selectableChanged();
}

void TavMAVLinkMessageField::updateValue(const QString& value, double number)
{
    _number = number;
    if (value != _value) {
        _value = value;
        emit valueChanged();
    }
    // The text is compared above to spare needless signals, but a sample is taken even for an
    // unchanged value, so a constant field still draws a line over time.
    if (_series && _chart) {
        _addSample(number);
    }
}

void TavMAVLinkMessageField::addSeries(MAVLinkChartController* chart, QtCharts::QAbstractSeries* series)
{
    if (_series) {
        return;
    }
    _series = series;
    _chart = chart;
    _writeIndex = 0;
    emit seriesChanged();
    _message->updateFieldSelection();
}

void TavMAVLinkMessageField::delSeries()
{
    if (!_series) {
        return;
    }
    _samples.clear();
    if (auto* xySeries = qobject_cast<QtCharts::QXYSeries*>(_series)) {
        xySeries->clear();
    }
    _series = nullptr;
    _chart = nullptr;
    emit seriesChanged();
    _message->updateFieldSelection();
}

void TavMAVLinkMessageField::updateSeries()
{
    auto* xySeries = qobject_cast<QtCharts::QXYSeries*>(_series);
    if (!xySeries || _samples.size() < 2) {
        return;
    }
    // Once the ring has wrapped, _writeIndex is the place of the oldest sample: with 3000 samples
    // and _writeIndex 2, entries 2 to 2999 come first, then 0 and 1. While the ring still fills,
    // _writeIndex is 0 and the second part is empty.
    QVector<QPointF> ordered;
    ordered.reserve(_samples.size());
    ordered.append(_samples.mid(_writeIndex));
    ordered.append(_samples.mid(0, _writeIndex));
    xySeries->replace(ordered);
}

void TavMAVLinkMessageField::_addSample(double value)
{
    const QPointF sample(static_cast<double>(_chart->now()), value);
    if (_samples.size() < maxSamples) {
        _samples.append(sample);
    } else {
        if (_writeIndex >= _samples.size()) {
            _writeIndex = 0;
        }
        _samples[_writeIndex] = sample;
        ++_writeIndex;
    }
    if (_chart->rangeYIndex() == 0) {
        _updateRange();
    }
}

void TavMAVLinkMessageField::_updateRange()
{
    // _addSample has just stored a sample, so the range is not empty and both iterators can be
    // dereferenced.
    const auto [lowest, highest] = std::minmax_element(
        _samples.cbegin(), _samples.cend(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    bool changed = false;
    if (qAbs(lowest->y() - _rangeMin) > rangeEpsilon) {
        _rangeMin = lowest->y();
        changed = true;
    }
    if (qAbs(highest->y() - _rangeMax) > rangeEpsilon) {
        _rangeMax = highest->y();
        changed = true;
    }
    if (changed) {
        _chart->updateYRange();
    }
}
