#include "libevents/ParsedEvent.h"

#include "EventsTestSupport.h"
#include "libevents/Parser.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using events::parser::EventDefinition;
using events::parser::FormatConfig;
using events::parser::ParsedEvent;
using events::parser::Parser;
using EventsTestSupport::HostileTemplate;

namespace {

constexpr size_t baselineLength = 1024;

double secondsToFormat(const ParsedEvent& event, const std::string& text, size_t times)
{
    const auto start = std::chrono::steady_clock::now();
    for (size_t time = 0; time < times; ++time) {
        benchmark::DoNotOptimize(event.formatText(text));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One template of the shape at the length of the argument against as many
// bytes of 1 KiB templates of the same shape, in the same run: "ratio" is
// the cost per byte of the long template over that of the short ones, near
// 1 where formatting is linear and growing with the length where it is not.
void BM_ParsedEvent_formatHostileTemplate(benchmark::State& state)
{
    const auto shape = static_cast<HostileTemplate>(state.range(0));
    const auto length = static_cast<size_t>(state.range(1));
    const std::string text = EventsTestSupport::hostileTemplate(shape, length);
    const std::string baselineText = EventsTestSupport::hostileTemplate(shape, baselineLength);
    const size_t baselineTimes = text.size() / baselineText.size();
    const EventDefinition definition;
    const FormatConfig config;
    const ParsedEvent event(mavlink_event_t{}, definition, config);

    double seconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        seconds += secondsToFormat(event, text, 1);
        baselineSeconds += secondsToFormat(event, baselineText, baselineTimes);
    }
    const double bytes = double(text.size());
    const double baselineBytes = double(baselineText.size() * baselineTimes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes + baselineBytes));
    state.counters["ratio"] = baselineSeconds > 0 ? (seconds / bytes) / (baselineSeconds / baselineBytes) : 0;
}

// The shapes, by their number, from 1 KiB to the longest template a
// definition may hold.
void hostileShapes(benchmark::internal::Benchmark* benchmark)
{
    for (const HostileTemplate shape :
         {HostileTemplate::LessThanRun, HostileTemplate::OpenTagRun, HostileTemplate::UnclosedTags,
          HostileTemplate::NestedProfiles, HostileTemplate::LessThansInProfiles}) {
        for (int64_t length = baselineLength; length <= int64_t(Parser::maxTemplateLength);
             length *= 2) {
            benchmark->Args({static_cast<int64_t>(shape), length});
        }
    }
}

} // namespace

BENCHMARK(BM_ParsedEvent_formatHostileTemplate)->Apply(hostileShapes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
