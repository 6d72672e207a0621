/*
 * Measures how fast the MAVLink inspector and its charts take in messages, as multiples of the
 * rates they have to keep up with. A shared set of generated messages, held both decoded and as
 * wire bytes, feeds the bare parser and the inspector, so both are judged on the same traffic. The
 * chart benchmark sends a moving sensor message through the inspector under a simulated clock and
 * refreshes the plotted series at the chart's own interval.
 */
#include "MAVLinkChartController.h"
#include "MAVLinkInspectorController.h"
#include "MAVLinkLib.h"
#include "TavApplication.h"
#include "TavMAVLinkMessage.h"
#include "TavMAVLinkMessageField.h"
#include "TavMAVLinkSystem.h"
#include "TavToolbox.h"

#include <QElapsedTimer>
#include <QLineSeries>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

// The inspector's work per received message against the MAVLink parser
// that hands it the messages (the rate is reported as a multiple of the
// parser's rate on the same bytes, measured in the same run), and the
// charts' work per new sample against what 10 fields at 100 Hz bring.
namespace {

constexpr int systemCount = 5;
constexpr int messageIdCount = 100;
constexpr double trafficMessagesPerSecond = 5000.0;
constexpr int plottedFieldCount = 10;
constexpr double plottedSamplesPerSecond = plottedFieldCount * 100.0;
constexpr qint64 sampleStepMs = 10;

// One message of each of the first 100 ids the dialect knows, from each of
// 5 systems, as received messages and as the bytes on the wire.
struct Traffic {
    Traffic()
    {
        // A dialect with fewer ids yields a smaller set instead of an index past its end.
        const uint32_t ids = std::min<uint32_t>(messageIdCount, mavlink_get_message_count());
        for (uint32_t index = 0; index < ids; ++index) {
            const uint32_t msgid = mavlink_get_message_info_by_index(index)->msgid;
            const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
            for (uint8_t system = 1; system <= systemCount; ++system) {
                mavlink_message_t message{};
                message.msgid = msgid;
                // Fills in the header and checksum around a zeroed payload. The extra CRC byte
                // belongs to the message definition, and a parser rejects the frame if it does not
                // match.
                mavlink_finalize_message_chan(&message, system, MAV_COMP_ID_AUTOPILOT1, MAVLINK_COMM_0,
                                              entry->min_msg_len, entry->max_msg_len, entry->crc_extra);
                messages.push_back(message);
                uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
                const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
                bytes.append(reinterpret_cast<const char*>(buffer), length);
            }
        }
    }

    // Messages the parser completes per second on these bytes.
    double parserRate() const
    {
        // Repeats the whole byte stream 200 times to get a time long enough to divide by. The
        // parser reports a complete frame only on its last byte, so the sum counts messages and
        // not bytes.
        constexpr int rounds = 200;
        QElapsedTimer timer;
        timer.start();
        int parsed = 0;
        for (int round = 0; round < rounds; ++round) {
            mavlink_message_t message;
            mavlink_status_t status{};
            for (const char byte : bytes) {
                parsed += mavlink_frame_char_buffer(&message, &status, uint8_t(byte), &message, &status) ==
                          MAVLINK_FRAMING_OK;
            }
        }
        benchmark::DoNotOptimize(parsed);
        return parsed / (double(timer.nsecsElapsed()) / 1e9);
    }

    std::vector<mavlink_message_t> messages;
    QByteArray bytes;
};

// Built on the first call and then shared, so the benchmarks see identical traffic and generate it
// once.
const Traffic& traffic()
{
    static const Traffic instance;
    return instance;
}

// The inspector's clock reads the caller's variable by reference. That variable must outlive the
// inspector, and advancing it is what makes time pass for the inspector.
std::unique_ptr<MAVLinkInspectorController> makeInspector(const qint64& nowMs)
{
    TavToolbox* toolbox = tavApp()->toolbox();
    return std::make_unique<MAVLinkInspectorController>(toolbox->multiVehicleManager(), toolbox->mavlinkProtocol(),
                                                        [&nowMs] { return nowMs; });
}

void BM_MAVLinkParser_frame(benchmark::State& state)
{
    const QByteArray& bytes = traffic().bytes;
    int parsed = 0;
    for (auto _ : state) {
        mavlink_message_t message;
        // A zeroed status starts each pass at the beginning of a frame.
        mavlink_status_t status{};
        for (const char byte : bytes) {
            parsed += mavlink_frame_char_buffer(&message, &status, uint8_t(byte), &message, &status) ==
                      MAVLINK_FRAMING_OK;
        }
    }
    benchmark::DoNotOptimize(parsed);
    state.SetItemsProcessed(state.iterations() * qint64(traffic().messages.size()));
}
BENCHMARK(BM_MAVLinkParser_frame);

void BM_MAVLinkInspectorController_receiveMessage(benchmark::State& state)
{
    const double parserRate = traffic().parserRate();
    qint64 nowMs = 0;
    const std::unique_ptr<MAVLinkInspectorController> inspector = makeInspector(nowMs);
    const std::vector<mavlink_message_t>& messages = traffic().messages;
    // One pass before the loop introduces every system and message id, so the loop measures
    // repeated messages and not first arrivals.
    for (const mavlink_message_t& message : messages) {
        inspector->_receiveMessage(nullptr, message);
    }
    // The decode of one selected message is part of the work.
    inspector->activeSystem()->setSelected(messageIdCount / 2);

    for (auto _ : state) {
        for (const mavlink_message_t& message : messages) {
            inspector->_receiveMessage(nullptr, message);
        }
    }
    const double received = double(state.iterations()) * double(messages.size());
    state.SetItemsProcessed(qint64(received));
    // The quotient is the time the parser would need for these messages, and kIsRate divides it by
    // the time taken. A million messages at a parser rate of 2 million per second make 0.5 s; if
    // the inspector took 2 s, the counter shows 0.25.
    state.counters["xParser"] = benchmark::Counter(received / parserRate, benchmark::Counter::kIsRate);
    state.counters["xTraffic"] = benchmark::Counter(received / trafficMessagesPerSecond, benchmark::Counter::kIsRate);
}
// Wall-clock time matches the timer behind the parser's rate.
BENCHMARK(BM_MAVLinkInspectorController_receiveMessage)->UseRealTime();

mavlink_message_t imuMessage(int step)
{
    mavlink_highres_imu_t imu{};
    // The table must list as many fields as plottedFieldCount. A larger count would leave null
    // pointers at its end, which the loop below writes through.
    float* const values[plottedFieldCount] = {&imu.xacc, &imu.yacc, &imu.zacc, &imu.xgyro, &imu.ygyro,
                                              &imu.zgyro, &imu.xmag, &imu.ymag, &imu.zmag, &imu.abs_pressure};
    // Values run from -500 to 496. At step 400 the first field gets 1200 % 997 - 500 = -297. As
    // 997 is prime and the factors 3 to 12 are smaller, each field visits every value once in 997
    // steps.
    for (int i = 0; i < plottedFieldCount; ++i) {
        // Values that keep moving the auto range.
        *values[i] = float((step * (i + 3)) % 997) - 500.0f;
    }
    mavlink_message_t message;
    mavlink_msg_highres_imu_encode_chan(1, MAV_COMP_ID_AUTOPILOT1, MAVLINK_COMM_0, &message, &imu);
    return message;
}

void BM_MAVLinkChartController_samples(benchmark::State& state)
{
    // Equal to the modulus in imuMessage, so going from the last prepared message back to the
    // first continues the same sequence without a jump.
    constexpr int cycleSteps = 997;
    qint64 nowMs = 0;
    const std::unique_ptr<MAVLinkInspectorController> inspector = makeInspector(nowMs);
    std::vector<mavlink_message_t> messages;
    for (int step = 0; step < cycleSteps; ++step) messages.push_back(imuMessage(step));
    // The system and its message must have been received before they can be selected and their
    // fields listed.
    inspector->_receiveMessage(nullptr, messages.front());
    TavMAVLinkSystem* system = inspector->activeSystem();
    system->setSelected(0);

    MAVLinkChartController* chart = inspector->createChart();
    QmlObjectListModel* fields = system->messages()->value<TavMAVLinkMessage>(0)->fields();
    std::vector<std::unique_ptr<QtCharts::QLineSeries>> series;
    for (int i = 0, plotted = 0; i < fields->count() && plotted < plottedFieldCount; ++i) {
        auto* field = fields->value<TavMAVLinkMessageField>(i);
        // Picks the ten fields that imuMessage fills. The pressure is matched by its full name, so
        // that other pressure fields stay out.
        if (!field->name().contains(QLatin1String("acc")) && !field->name().contains(QLatin1String("gyro")) &&
            !field->name().contains(QLatin1String("mag")) && field->name() != QLatin1String("abs_pressure")) {
            continue;
        }
        series.push_back(std::make_unique<QtCharts::QLineSeries>());
        chart->addSeries(field, series.back().get());
        ++plotted;
    }
    // Full buffers before measuring.
    int step = 0;
    // One call stands for 10 ms of traffic: it advances the clock, delivers one message and
    // refreshes when due. The remainder falls below one step once per interval, provided that the
    // interval is no shorter than the step. At 50 ms, for example, that is every fifth call.
    const auto receive = [&] {
        nowMs += sampleStepMs;
        inspector->_receiveMessage(nullptr, messages[size_t(step++ % cycleSteps)]);
        if (nowMs % MAVLinkChartController::refreshIntervalMs < sampleStepMs) chart->_refreshSeries();
    };
    while (step < TavMAVLinkMessageField::maxSamples + cycleSteps) receive();

    for (auto _ : state) {
        receive();
    }
    // Each message brings one sample to each of the ten plotted fields.
    const double samples = double(state.iterations()) * plottedFieldCount;
    state.SetItemsProcessed(qint64(samples));
    // 100,000 messages carry a million samples, which is 1000 s of needed traffic. Handled in 2 s,
    // they show as 500.
    state.counters["xNeeded"] = benchmark::Counter(samples / plottedSamplesPerSecond, benchmark::Counter::kIsRate);
    // Reads 10 when every expected field was found. The sample counts above rely on that.
    state.counters["plotted"] = double(series.size());
}
BENCHMARK(BM_MAVLinkChartController_samples)->UseRealTime();

} // namespace
