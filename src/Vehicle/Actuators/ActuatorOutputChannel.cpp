/*
 * Builds the cells of one output channel, one for each channel config, by binding the config to
 * the parameter its name and index lead to. The constructor looks the parameter up and, where the
 * config shows a single bit or a yes/no value, wraps its fact. The caller's subscribe function
 * receives the underlying parameter fact of each cell that could be bound.
 */
#include "ActuatorOutputChannel.h"

#include "ActuatorOutputsChannelConfig.h"
#include "ActuatorOutputsChannelConfigInstance.h"
#include "FactBitset.h"
#include "FactFloatAsBool.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"

namespace ActuatorOutputs {

namespace {

constexpr int defaultComponentId = -1;

} // namespace

ActuatorOutputChannel::ActuatorOutputChannel(QObject* parent, const QString& label, int paramIndex,
                                             QmlObjectListModel& channelConfigs, ParameterManager* parameterManager,
                                             const SubscribeFunction& subscribe)
    : QObject(parent)
    , _label(label)
    , _paramIndex(paramIndex)
    , _configInstances(new QmlObjectListModel(this))
{
    for (int i = 0; i < channelConfigs.count(); ++i) {
        ChannelConfig* config = channelConfigs.value<ChannelConfig>(i);
        const Parameter& parameter = config->parameter();
        // The index serves both the parameter name and, for a bitset, the bit number: paramIndex 3
        // with an indexOffset of 1 gives 4 for both.
        const int index = paramIndex + parameter.indexOffset;
        const QString name = parameter.nameForIndex(index);
        Fact* fact = nullptr;
        if (parameterManager->parameterExists(defaultComponentId, name)) {
            Fact* parameterFact = parameterManager->getParameter(defaultComponentId, name);
            // The plain parameter fact is the default; the display options below may replace it,
            // while parameterFact is kept for the subscription.
            fact = parameterFact;
            if (parameter.displayOption == Parameter::DisplayOption::Bitset) {
                if (FactBitset::isValidBit(index)) {
                    fact = new FactBitset(config, parameterFact, index);
                } else {
                    qCWarning(ActuatorsConfigLog) << "ActuatorOutputChannel: No such bit:" << index << "of" << name;
                    // Without a fact the cell is not subscribed either, though the parameter
                    // itself exists.
                    fact = nullptr;
                }
            } else if (parameter.displayOption == Parameter::DisplayOption::TrueIfPositive) {
                fact = new FactFloatAsBool(config, parameterFact);
            }
            // The model follows the parameter, not each switch showing a bit
            // of it: a new value is taken in once, however many channels
            // show a part of it.
            if (fact) {
                subscribe(parameterFact);
            }
        } else {
            qCDebug(ActuatorsConfigLog) << "ActuatorOutputChannel: Param does not exist:" << name;
        }
        // Appended with a null fact too, so that the instances keep the order and number of the
        // configs; leaving one out would shift the cells after it.
        _configInstances->append(new ChannelConfigInstance(this, fact, config));
    }
}

} // namespace ActuatorOutputs
