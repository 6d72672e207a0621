#include "ActuatorFixtures.h"
#include "ActuatorTestVehicle.h"
#include "ActuatorTest.h"
#include "Actuators.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

// A full parameter refresh of the quadcopter with a tilt servo, delivered as
// a parameter download delivers it: one PARAM_VALUE per parameter, in index
// order, each carrying a value the vehicle did not have, so that every fact
// the actuator model watches changes once. The model reacts to each as the
// setup screen sees it: mixer, notes, test actuators, output-function
// enumerations, actions and the geometry image. "ratio" is the refresh time
// over the time the same encoded messages take on a 57600-baud serial link,
// both from this run.
namespace {

constexpr double linkBaud = 57600.0;
// A start bit, eight data bits and a stop bit.
constexpr double bitsPerByte = 10.0;

struct Refresh {
    QList<mavlink_message_t> messages;
    qint64 linkBytes = 0;
};

mavlink_message_t paramValueMessage(const Vehicle* vehicle, const QString& name, float encodedValue,
                                    MAV_PARAM_TYPE type, int count, int index)
{
    char paramId[MAVLINK_MSG_PARAM_VALUE_FIELD_PARAM_ID_LEN] = {};
    const QByteArray latin = name.toLatin1();
    std::memcpy(paramId, latin.constData(), std::min(sizeof(paramId), size_t(latin.size())));
    mavlink_message_t message;
    mavlink_msg_param_value_pack(uint8_t(vehicle->id()), uint8_t(vehicle->defaultComponentId()), &message, paramId,
                                 encodedValue, type, uint16_t(count), uint16_t(index));
    return message;
}

// Every parameter of the vehicle's autopilot moved off its value (integers
// by one, reals by an eighth), or back to the values the vehicle has when
// `changed` is false; integers travel byte-wise as the autopilot sends them.
// Empty when a parameter has a type the fixture does not use.
Refresh refreshOf(ActuatorTestVehicle& vehicle, bool changed)
{
    Refresh refresh;
    const QStringList names = vehicle.parameters()->parameterNames(-1);
    for (int index = 0; index < names.size(); ++index) {
        const Fact* fact = vehicle.fact(names[index]);
        float encoded = 0;
        MAV_PARAM_TYPE type;
        if (fact->type() == FactMetaData::ValueType_t::Float) {
            encoded = fact->rawValue().toFloat() + (changed ? 0.125f : 0.0f);
            type = MAV_PARAM_TYPE_REAL32;
        } else if (fact->type() == FactMetaData::ValueType_t::Int32) {
            const int32_t value = fact->rawValue().toInt() + (changed ? 1 : 0);
            std::memcpy(&encoded, &value, sizeof(encoded));
            type = MAV_PARAM_TYPE_INT32;
        } else {
            return {};
        }
        const mavlink_message_t message =
            paramValueMessage(vehicle.vehicle(), names[index], encoded, type, names.size(), index);
        uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
        refresh.linkBytes += mavlink_msg_to_send_buffer(buffer, &message);
        refresh.messages.append(message);
    }
    return refresh;
}

void BM_Actuators_parameterRefresh(benchmark::State& state)
{
    ActuatorTestVehicle vehicle;
    if (!vehicle.connect()) {
        state.SkipWithError("the simulated vehicle or its actuator metadata did not come");
        return;
    }
    Actuators* actuators = vehicle.vehicle()->actuators();
    actuators->init();
    // Built before the first refresh changes anything.
    const Refresh refreshes[] = {refreshOf(vehicle, true), refreshOf(vehicle, false)};
    if (!actuators->initialized() || refreshes[0].messages.isEmpty()) {
        state.SkipWithError("the actuator model or the refresh could not be built");
        vehicle.disconnect();
        return;
    }

    qint64 rebuilds = 0;
    qint64 redraws = 0;
    QObject counting;
    QObject::connect(actuators->mixer(), &Mixer::Mixers::groupsChanged, &counting, [&rebuilds] { ++rebuilds; });
    QObject::connect(actuators, &Actuators::imageRefreshFlagChanged, &counting, [&redraws] { ++redraws; });

    ParameterManager* manager = vehicle.parameters();
    qint64 refreshNs = 0;
    qint64 linkBytes = 0;
    int next = 0;
    for (auto _ : state) {
        const Refresh& refresh = refreshes[next];
        next = 1 - next;
        QElapsedTimer elapsed;
        elapsed.start();
        for (const mavlink_message_t& message : refresh.messages) {
            manager->mavlinkMessageReceived(message);
        }
        // Whatever the model left for the event loop belongs to the refresh,
        // the objects it replaced too: outside a running loop their deferred
        // deletion has to be asked for, or they pile up and keep reacting.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        refreshNs += elapsed.nsecsElapsed();
        linkBytes += refresh.linkBytes;
    }

    const double iterations = double(state.iterations());
    const double linkNs = double(linkBytes) * bitsPerByte / linkBaud * 1.0e9;
    state.counters["messages"] = double(refreshes[0].messages.size());
    state.counters["rebuilds"] = double(rebuilds) / iterations;
    state.counters["redraws"] = double(redraws) / iterations;
    state.counters["link_ms"] = linkNs / iterations / 1.0e6;
    state.counters["ratio"] = linkNs > 0 ? double(refreshNs) / linkNs : 0;
    state.SetItemsProcessed(state.iterations() * refreshes[0].messages.size());
    if (!vehicle.disconnect()) {
        state.SkipWithError("the vehicle outlived its disconnection");
    }
}

// The parse of a document whose channels each show a bit of one parameter
// through a derived fact of their own, each subscribed by the model. The
// time per channel stays flat as their number grows: the complexity fit is
// O(N), and "per_channel_us" of each size is the ratio's numerator against
// that of the smallest size of the same run.
void BM_Actuators_bitsetChannels(benchmark::State& state)
{
    const int channels = int(state.range(0));
    ActuatorTestVehicle vehicle;
    QTemporaryDir dir;
    if (!dir.isValid() || !vehicle.connect()) {
        state.SkipWithError("the simulated vehicle or a folder for the document did not come");
        return;
    }
    const QString file =
        ActuatorFixtures::write(dir, QStringLiteral("channels.json"), ActuatorFixtures::bitsetChannels(channels));
    qint64 parseNs = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        {
            Actuators actuators(nullptr, vehicle.vehicle());
            actuators.load(file);
            actuators.init();
            if (!actuators.initialized()) {
                state.SkipWithError("the document did not parse");
                break;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        parseNs += elapsed.nsecsElapsed();
    }
    state.SetComplexityN(channels);
    state.counters["per_channel_us"] = double(parseNs) / double(state.iterations()) / channels / 1.0e3;
    if (!vehicle.disconnect()) {
        state.SkipWithError("the vehicle outlived its disconnection");
    }
}

// The model of count actuator types over every function number against the
// same types over 64 numbers each, from one run: parse, first re-evaluation
// (with the output-function choices narrowed) and a re-evaluation after the
// output's function changed (with the test actuators looked up). "ratio" is
// the time over full ranges over the time over narrow ones; ranges held as
// intervals keep it near 1 at any count.
void BM_Actuators_typeRanges(benchmark::State& state)
{
    const int types = int(state.range(0));
    constexpr int narrowWidth = 64;
    constexpr int fullWidth = 65535;
    constexpr int choices = 1000;
    ActuatorTestVehicle vehicle;
    QTemporaryDir dir;
    if (!dir.isValid() || !vehicle.connect()) {
        state.SkipWithError("the simulated vehicle or a folder for the documents did not come");
        return;
    }
    const QString files[] = {
        ActuatorFixtures::write(dir, QStringLiteral("narrow.json"), ActuatorFixtures::manyTypes(types, narrowWidth)),
        ActuatorFixtures::write(dir, QStringLiteral("full.json"), ActuatorFixtures::manyTypes(types, fullWidth))};
    Fact* function = vehicle.fact(QStringLiteral("PWM_MAIN_FUNC1"));
    QStringList strings;
    QVariantList values;
    for (int choice = 0; choice < choices; ++choice) {
        values.append(choice);
        strings.append(QStringLiteral("Offered %1").arg(choice));
    }

    // The values come as the vehicle reports them: nothing is written back.
    qint64 elapsedNs[2] = {0, 0};
    bool parsed = true;
    for (auto _ : state) {
        for (int f = 0; f < 2 && parsed; ++f) {
            function->setEnumInfo(strings, values);
            function->_containerSetRawValue(0);
            QElapsedTimer elapsed;
            elapsed.start();
            {
                Actuators actuators(nullptr, vehicle.vehicle());
                actuators.load(files[f]);
                actuators.init();
                function->_containerSetRawValue(types);
                parsed = actuators.initialized();
                benchmark::DoNotOptimize(actuators.actuatorTest()->actuators()->count());
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            elapsedNs[f] += elapsed.nsecsElapsed();
        }
        if (!parsed) {
            state.SkipWithError("the document did not parse");
            break;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["narrow_ms"] = double(elapsedNs[0]) / iterations / 1.0e6;
    state.counters["full_ms"] = double(elapsedNs[1]) / iterations / 1.0e6;
    state.counters["ratio"] = elapsedNs[0] > 0 ? double(elapsedNs[1]) / double(elapsedNs[0]) : 0;
    if (!vehicle.disconnect()) {
        state.SkipWithError("the vehicle outlived its disconnection");
    }
}

} // namespace

BENCHMARK(BM_Actuators_parameterRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Actuators_bitsetChannels)
    ->RangeMultiplier(2)
    ->Range(2500, 20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Actuators_typeRanges)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);
