/*
 * Offers one direction choice in place of three axis numbers and keeps both in step. Once the
 * channel's cells exist, instancesCreated() finds the three axis cells, creates the choice and
 * connects both sides. An edited axis goes through setFactFromAxes() and a chosen direction
 * through setAxesFromFact(), with _ignoreChanges keeping either from triggering the other. The
 * cell also copies the rule visibility and enabled state of the X axis cell.
 */
#include "MixerChannelConfigInstanceVirtualAxis.h"

#include "Fact.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace Mixer {

namespace {

// Applied to each component: -0.999995 still counts as -1, while -0.9999 does not.
constexpr float axisTolerance = 1e-5f;

struct DirectionAxes {
    ChannelConfigInstanceVirtualAxis::Direction direction;
    const char* label;
    float axes[3];
};

// Unit vectors in X, Y, Z order, with X forwards, Y to the right and Z down, which is why upwards
// has -1 in Z. Custom has no entry, as it stands for whatever matches none of these.
constexpr DirectionAxes directions[] = {
    {ChannelConfigInstanceVirtualAxis::Direction::Upwards, QT_TRANSLATE_NOOP("Mixer", "Upwards"), {0, 0, -1}},
    {ChannelConfigInstanceVirtualAxis::Direction::Downwards, QT_TRANSLATE_NOOP("Mixer", "Downwards"), {0, 0, 1}},
    {ChannelConfigInstanceVirtualAxis::Direction::Forwards, QT_TRANSLATE_NOOP("Mixer", "Forwards"), {1, 0, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Backwards, QT_TRANSLATE_NOOP("Mixer", "Backwards"), {-1, 0, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Leftwards, QT_TRANSLATE_NOOP("Mixer", "Leftwards"), {0, -1, 0}},
    {ChannelConfigInstanceVirtualAxis::Direction::Rightwards, QT_TRANSLATE_NOOP("Mixer", "Rightwards"), {0, 1, 0}},
};

} // namespace

ChannelConfigInstanceVirtualAxis::ChannelConfigInstanceVirtualAxis(QObject* parent, ChannelConfig* config)
    : ChannelConfigInstance(parent, nullptr, config)
{
}

// Without all three axis cells and their facts it returns before anything is connected, so this
// cell keeps a null fact and the axis cells stay as they are.
void ChannelConfigInstanceVirtualAxis::instancesCreated(const QList<ChannelConfigInstance*>& instances)
{
    const Function axisFunctions[3] = {Function::AxisX, Function::AxisY, Function::AxisZ};
    for (int axis = 0; axis < 3; ++axis) {
        for (ChannelConfigInstance* instance : instances) {
            if (instance->config()->function() == axisFunctions[axis]) {
                _axes[axis] = instance;
                break;
            }
        }
        if (!_axes[axis] || !_axes[axis]->fact()) {
            return;
        }
    }

    auto* direction = new Fact(0, QString(), FactMetaData::ValueType_t::Uint32, this);
    QStringList labels = {QCoreApplication::translate("Mixer", "Custom")};
    QVariantList values = {static_cast<uint>(Direction::Custom)};
    for (const DirectionAxes& entry : directions) {
        labels.append(QCoreApplication::translate("Mixer", entry.label));
        values.append(static_cast<uint>(entry.direction));
    }
    direction->setEnumInfo(labels, values);
    _setFact(direction);
    // Runs before the connections below, so taking the initial direction from the parameters does
    // not write back to them.
    setFactFromAxes(false);
    connect(direction, &Fact::rawValueChanged, this, &ChannelConfigInstanceVirtualAxis::setAxesFromFact);
    for (ChannelConfigInstance* axis : _axes) {
        // An edited axis keeps the axis cells shown: typing the last component of 0, 0, -1 selects
        // Upwards without hiding the field being edited.
        connect(axis->fact(), &Fact::rawValueChanged, this, [this] { setFactFromAxes(true); });
    }
    // The X cell stands for all three in visibility and enabled state.
    connect(_axes[0], &ChannelConfigInstance::visibleChanged, this,
            &ChannelConfigInstanceVirtualAxis::axisVisibleChanged);
    connect(_axes[0], &ChannelConfigInstance::enabledChanged, this,
            &ChannelConfigInstanceVirtualAxis::axisEnableChanged);
    // Picks up a state the X cell took on before it was connected.
    axisVisibleChanged();
    axisEnableChanged();
}

// Needs the fact and axis cells set up by instancesCreated(). Compares the three values with each
// table entry and falls back to Custom when none fits.
void ChannelConfigInstanceVirtualAxis::setFactFromAxes(bool keepVisible)
{
    if (_ignoreChanges) {
        return;
    }
    _ignoreChanges = true;
    Direction found = Direction::Custom;
    for (const DirectionAxes& entry : directions) {
        bool matches = true;
        for (int axis = 0; axis < 3; ++axis) {
            const float value = _axes[axis]->fact()->rawValue().toFloat();
            matches = matches && std::fabs(value - entry.axes[axis]) < axisTolerance;
        }
        if (matches) {
            found = entry.direction;
            break;
        }
    }
    fact()->setRawValue(static_cast<uint>(found));
    _setAxesVisible(found == Direction::Custom || keepVisible);
    _ignoreChanges = false;
}

void ChannelConfigInstanceVirtualAxis::setAxesFromFact()
{
    if (_ignoreChanges) {
        return;
    }
    // The axes are written one at a time. Going from Upwards to Forwards passes through 1, 0, -1,
    // which matches no direction, and without this flag that would set the choice back to Custom
    // halfway.
    _ignoreChanges = true;
    const uint value = fact()->rawValue().toUInt();
    // Custom leaves the axis values untouched and merely shows their cells for editing.
    if (value != static_cast<uint>(Direction::Custom)) {
        float axes[3] = {0, 0, 0};
        for (const DirectionAxes& entry : directions) {
            if (static_cast<uint>(entry.direction) == value) {
                std::copy(std::begin(entry.axes), std::end(entry.axes), std::begin(axes));
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            _axes[axis]->fact()->setRawValue(axes[axis]);
        }
    }
    _setAxesVisible(value == static_cast<uint>(Direction::Custom));
    _ignoreChanges = false;
}

void ChannelConfigInstanceVirtualAxis::_setAxesVisible(bool visible)
{
    for (ChannelConfigInstance* axis : _axes) {
        axis->setAxisVisible(visible);
    }
}

// Compares the rule flag rather than visible(): this cell hides the axis cells itself, and
// following their overall visibility would make it disappear along with them. The comparison also
// avoids needless signals, as the setter emits each time.
void ChannelConfigInstanceVirtualAxis::axisVisibleChanged()
{
    if (ruleVisible() != _axes[0]->ruleVisible()) {
        setRuleVisible(_axes[0]->ruleVisible());
    }
}

void ChannelConfigInstanceVirtualAxis::axisEnableChanged()
{
    if (enabled() != _axes[0]->enabled()) {
        setEnabled(_axes[0]->enabled());
    }
}

} // namespace Mixer
