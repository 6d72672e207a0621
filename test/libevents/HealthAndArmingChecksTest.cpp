/*
 * Checks how HealthAndArmingChecks turns a burst of events into results. A burst is an arming
 * summary, then arming and health checks, then a health summary with the same chunk id, which
 * closes it. _armingSummary, _check and _healthSummary pack such events, and _feed parses them
 * with the metadata below and passes them on. handleEvent returns true for the event that
 * completes a burst and updates the results, so the steps before it expect false. Events out of
 * order show in the debug lines.
 */
#include "libevents/HealthAndArmingChecks.h"

#include "EventsTestSupport.h"
#include "TavTestRegistry.h"
#include "libevents/ParsedEvent.h"

#include <QTest>

#include <memory>

using events::HealthAndArmingChecks;
using events::parser::Parser;
using namespace EventsTestSupport;

namespace {

// The component id goes in the top byte and the event number in the 24 bits below, so number 3
// becomes 0x01000003. Both have to match the keys in the metadata.
constexpr uint32_t componentEvent(uint32_t number)
{
    return (1u << 24) | number;
}

constexpr uint32_t armingSummary = componentEvent(1);
constexpr uint32_t armingSummaryThreeModes = componentEvent(2);
constexpr uint32_t checkA = componentEvent(3);
constexpr uint32_t checkB = componentEvent(4);
constexpr uint32_t shortArmingSummary = componentEvent(5);
constexpr uint32_t healthSummary = componentEvent(10);
constexpr uint32_t healthCheck = componentEvent(11);
constexpr uint32_t plainEvent = componentEvent(20);

// Same bits as the health_component_t entries. The constants are 64 bits wide because add packs as
// many bytes as its argument has.
constexpr uint64_t gps = 1;
constexpr uint64_t accel = 2;
constexpr uint64_t gyro = 4;

// modes has no entry for bit 4, modes3 has its three bits in a row, and short_summary lacks three
// arguments of a full arming summary; tests below depend on each. Arguments are read in the order
// listed, so the helpers have to add values in that order and width.
const char* const metadata = R"({
  "version": 1,
  "components": {
    "1": {
      "namespace": "px4",
      "enums": {
        "health_component_t": {"type": "uint64_t", "is_bitfield": true, "entries": {
          "1": {"name": "gps", "description": "GPS"},
          "2": {"name": "accel", "description": "Accelerometer"},
          "4": {"name": "gyro", "description": "Gyroscope"}}},
        "modes": {"type": "uint32_t", "is_bitfield": true, "entries": {
          "1": {"name": "manual", "description": "Manual"},
          "2": {"name": "altctl", "description": "Altitude"},
          "8": {"name": "mission", "description": "Mission"}}},
        "modes3": {"type": "uint32_t", "is_bitfield": true, "entries": {
          "1": {"name": "a", "description": "A"},
          "2": {"name": "b", "description": "B"},
          "4": {"name": "c", "description": "C"}}}
      },
      "event_groups": {
        "arming_check": {"events": {
          "1": {"name": "arming_check_summary", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "error", "type": "health_component_t"},
            {"name": "warning", "type": "health_component_t"}, {"name": "can_arm", "type": "modes"},
            {"name": "can_run", "type": "modes"}]},
          "2": {"name": "arming_check_summary3", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "error", "type": "health_component_t"},
            {"name": "warning", "type": "health_component_t"}, {"name": "can_arm", "type": "modes3"},
            {"name": "can_run", "type": "modes3"}]},
          "3": {"name": "check_a", "message": "Check A &", "description": "line 1\nline 2", "arguments": [
            {"name": "modes", "type": "modes"}, {"name": "health_component_index", "type": "uint8_t"}]},
          "4": {"name": "check_b", "message": "Check B", "arguments": [
            {"name": "modes", "type": "modes"}, {"name": "health_component_index", "type": "uint8_t"}]},
          "5": {"name": "short_summary", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "error", "type": "health_component_t"}]}
        }},
        "health": {"events": {
          "10": {"name": "health_summary", "type": "summary", "message": "", "arguments": [
            {"name": "chunk_id", "type": "uint8_t"}, {"name": "is_present", "type": "health_component_t"},
            {"name": "error", "type": "health_component_t"}, {"name": "warning", "type": "health_component_t"}]},
          "11": {"name": "health_check", "message": "Health", "arguments": [
            {"name": "modes", "type": "modes"}, {"name": "health_component_index", "type": "uint8_t"}]}
        }},
        "default": {"events": {"20": {"name": "plain", "message": "Plain"}}}
      }
    }
  }
})";

} // namespace

// Bursts of check events assembled into per-chunk results and merged.
class HealthAndArmingChecksTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void completeBurstPublishesItsChecks();
    void outOfOrderKindsReset_data();
    void outOfOrderKindsReset();
    void secondArmingSummaryStartsANewBurst();
    void foreignChunkIdIsRefused();
    void shortArmingSummaryIsIgnored();
    void modeGroupsFollowTheEnumBits();
    void chunksMerge();
    void chunksWithDifferentModeCountsKeepTheFirst();
    void checksForModeGroupTestsOneBit();
    void endlessBurstIsAbandoned();

private:
    bool _feed(const mavlink_event_t& event);
    bool _armingSummary(uint8_t chunk, uint64_t errors, uint64_t warnings, uint32_t canArm,
                        uint32_t id = armingSummary);
    bool _check(uint32_t id, uint32_t modes, uint8_t logLevels = 3);
    bool _healthSummary(uint8_t chunk, uint64_t present = 0, uint64_t errors = 0, uint64_t warnings = 0);

    std::unique_ptr<Parser> _parser;
    std::unique_ptr<HealthAndArmingChecks> _checks;
};

void HealthAndArmingChecksTest::init()
{
    debugLines().clear();
    _parser = std::make_unique<Parser>();
    QVERIFY(load(*_parser, metadata));
    _checks = std::make_unique<HealthAndArmingChecks>();
}

// False can mean that the event did not parse, that it was refused, or that the burst is still
// open. The debug lines and the results tell these apart.
bool HealthAndArmingChecksTest::_feed(const mavlink_event_t& event)
{
    const auto parsed = _parser->parse(event);
    return parsed && _checks->handleEvent(*parsed);
}

bool HealthAndArmingChecksTest::_armingSummary(uint8_t chunk, uint64_t errors, uint64_t warnings, uint32_t canArm,
                                               uint32_t id)
{
    // The layout is 1 + 8 + 8 + 4 + 4 = 25 bytes, with can_run as the zero at the end. modes and
    // modes3 are both 32 bits wide, so the helper serves either summary.
    return _feed(EventBuilder(id).add(chunk).add(errors).add(warnings).add(canArm).add(uint32_t(0)).event());
}

bool HealthAndArmingChecksTest::_check(uint32_t id, uint32_t modes, uint8_t logLevels)
{
    // The cast matters: a plain 0 is an int, and add would pack four bytes where the index takes
    // one.
    return _feed(EventBuilder(id, logLevels).add(modes).add(uint8_t(0)).event());
}

bool HealthAndArmingChecksTest::_healthSummary(uint8_t chunk, uint64_t present, uint64_t errors, uint64_t warnings)
{
    return _feed(EventBuilder(healthSummary).add(chunk).add(present).add(errors).add(warnings).event());
}

// The plain event comes before the burst and does not disturb it. Checks are stored in order of
// arrival, and their kind follows the event group, arming_check or health.
void HealthAndArmingChecksTest::completeBurstPublishesItsChecks()
{
    QVERIFY(!_feed(EventBuilder(plainEvent).event()));
    QVERIFY(!_armingSummary(1, gps, 0, 0b1));
    QVERIFY(!_check(checkA, 0b1, 0x33));
    QVERIFY(!_check(healthCheck, 0b10));
    QVERIFY(_healthSummary(1, gps | gyro, 0, gyro));
    const HealthAndArmingChecks::Results& results = _checks->results();
    QCOMPARE(results.checks.size(), size_t(2));
    QCOMPARE(results.checks[0].message, std::string("Check A &"));
    QCOMPARE(results.checks[0].description, std::string("line 1\nline 2"));
    QCOMPARE(results.checks[0].kind, HealthAndArmingChecks::CheckKind::Arming);
    QCOMPARE(results.checks[0].logLevels, uint8_t(0x33));
    QCOMPARE(results.checks[1].kind, HealthAndArmingChecks::CheckKind::Health);
    const HealthAndArmingChecks::HealthComponent& gpsComponent = results.healthComponents.at("gps");
    QVERIFY(gpsComponent.armingError && gpsComponent.healthPresent && !gpsComponent.healthWarning);
    QCOMPARE(gpsComponent.description, std::string("GPS"));
    QVERIFY(results.healthComponents.at("gyro").healthWarning);
    // accel is in none of the masks, yet it has an entry, since at would throw for a missing key.
    // A component is listed with its flags false even when no summary names it.
    QVERIFY(!results.healthComponents.at("accel").healthPresent);
}

// The numbers in the text are kinds of event: 0 an arming summary, 1 a check, 2 a health summary.
// A fresh object waits for 0.
void HealthAndArmingChecksTest::outOfOrderKindsReset_data()
{
    QTest::addColumn<bool>("withArmingSummary");
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("line");
    QTest::newRow("check first") << false << uint(checkA) << "Unexpected event, resetting. Expected: 0, got 1\n";
    QTest::newRow("health summary first") << false << uint(healthSummary)
                                          << "Unexpected event, resetting. Expected: 0, got 2\n";
}

void HealthAndArmingChecksTest::outOfOrderKindsReset()
{
    QFETCH(uint, id);
    QFETCH(QString, line);
    QVERIFY(!_feed(EventBuilder(id).event()));
    QVERIFY(printed(line.toStdString()));
    QVERIFY(_checks->results().checks.empty());
    // The partial burst after a reset is not published.
    QVERIFY(!_armingSummary(1, 0, 0, 1));
    QVERIFY(!_check(checkA, 1));
    // reset drops the open burst, so the health summary that would have closed it now comes
    // without an arming summary and publishes nothing.
    _checks->reset();
    QVERIFY(!_healthSummary(1));
    QVERIFY(_checks->results().checks.empty());
}

// An arming summary is not lost by the reset it causes: it opens the new burst. Check A belongs to
// the dropped one, so only Check B is published.
void HealthAndArmingChecksTest::secondArmingSummaryStartsANewBurst()
{
    QVERIFY(!_armingSummary(1, 0, 0, 1));
    QVERIFY(!_check(checkA, 1));
    QVERIFY(!_armingSummary(1, 0, 0, 1));
    QVERIFY(printed("Unexpected ArmingCheckSummary event, resetting. Expected: 1\n"));
    QVERIFY(!_check(checkB, 1));
    QVERIFY(_healthSummary(1));
    QCOMPARE(_checks->results().checks.size(), size_t(1));
    QCOMPARE(_checks->results().checks[0].message, std::string("Check B"));
}

// The wrong chunk id discards the whole burst, so the right health summary after it is refused
// too.
void HealthAndArmingChecksTest::foreignChunkIdIsRefused()
{
    QVERIFY(!_armingSummary(1, 0, 0, 1));
    QVERIFY(!_healthSummary(2));
    QVERIFY(printed("Unexpected chunk id, resetting. Expected: 1, got 2\n"));
    QVERIFY(!_healthSummary(1));
}

// With three arguments missing the summary opens no burst, which is why the check after it finds 0
// still expected.
void HealthAndArmingChecksTest::shortArmingSummaryIsIgnored()
{
    QVERIFY(!_feed(EventBuilder(shortArmingSummary).add(uint8_t(1)).add(gps).event()));
    QVERIFY(!_check(checkA, 1));
    QVERIFY(printed("Unexpected event, resetting. Expected: 0, got 1\n"));
}

// Groups are indexed by bit position, not by enum entry. Bits 1, 2 and 8 give positions 0, 1 and
// 3; position 2 stays as a group with no name, so that mission keeps index 3. The mask 0b1001 lets
// positions 0 and 3 arm.
void HealthAndArmingChecksTest::modeGroupsFollowTheEnumBits()
{
    QVERIFY(!_armingSummary(0, 0, 0, 0b1001));
    QVERIFY(_healthSummary(0));
    const std::vector<HealthAndArmingChecks::ModeGroup>& groups = _checks->results().modeGroups;
    QCOMPARE(groups.size(), size_t(4));
    QCOMPARE(groups[0].name, std::string("manual"));
    QVERIFY(groups[0].canArm);
    QCOMPARE(groups[1].name, std::string("altctl"));
    QVERIFY(!groups[1].canArm);
    QCOMPARE(groups[2].name, std::string());
    QVERIFY(!groups[2].canArm);
    QCOMPARE(groups[3].name, std::string("mission"));
    QVERIFY(groups[3].canArm);
}

// A mode can arm only if both chunks allow it: 0b1011 and 0b0011 share bits 0 and 1, so mission at
// index 3 is refused. Component flags are joined the other way: gps has its error from chunk 2 and
// its presence from chunk 1.
void HealthAndArmingChecksTest::chunksMerge()
{
    QVERIFY(!_armingSummary(1, 0, 0, 0b1011));
    QVERIFY(!_check(checkA, 1));
    QVERIFY(_healthSummary(1, gps));
    QVERIFY(!_armingSummary(2, gps, 0, 0b0011));
    QVERIFY(!_check(checkB, 1));
    QVERIFY(_healthSummary(2, accel));
    const HealthAndArmingChecks::Results& results = _checks->results();
    QCOMPARE(results.checks.size(), size_t(2));
    QVERIFY(results.modeGroups[0].canArm);
    QVERIFY(!results.modeGroups[3].canArm);
    const HealthAndArmingChecks::HealthComponent& gpsComponent = results.healthComponents.at("gps");
    QVERIFY(gpsComponent.armingError);
    QVERIFY(gpsComponent.healthPresent);
    QCOMPARE(gpsComponent.bitmask, uint64_t(0));

    // A new burst of chunk 1 replaces only its own part.
    QVERIFY(!_armingSummary(1, 0, 0, 0b1011));
    QVERIFY(_healthSummary(1));
    // Chunk 1 now holds no checks, so Check A goes and Check B of chunk 2 stays.
    QCOMPARE(_checks->results().checks.size(), size_t(1));
    QCOMPARE(_checks->results().checks[0].message, std::string("Check B"));
}

// modes3 gives 3 groups and modes gives 4, counting the unnamed one. Lists of unequal size are not
// merged: chunk 2 allows no mode, so merging would clear the flags of chunk 1, which are expected
// to stay true.
void HealthAndArmingChecksTest::chunksWithDifferentModeCountsKeepTheFirst()
{
    QVERIFY(!_armingSummary(1, 0, 0, 0b111, armingSummaryThreeModes));
    QVERIFY(_healthSummary(1));
    QVERIFY(!_armingSummary(2, 0, 0, 0, armingSummary));
    QVERIFY(_healthSummary(2));
    QVERIFY(printed("Unexpected different number of modes. Expected: 3, got 4\n"));
    const std::vector<HealthAndArmingChecks::ModeGroup>& groups = _checks->results().modeGroups;
    QCOMPARE(groups.size(), size_t(3));
    QVERIFY(groups[0].canArm && groups[1].canArm && groups[2].canArm);
}

// Check A has bit 3, Check B bit 2 and the health check bit 31. The index is reduced to the range
// 0 to 63, so 67 becomes 67 - 64 = 3 and finds Check A again.
void HealthAndArmingChecksTest::checksForModeGroupTestsOneBit()
{
    QVERIFY(!_armingSummary(0, 0, 0, 0));
    QVERIFY(!_check(checkA, 0b1000));
    QVERIFY(!_check(checkB, 0b0100));
    QVERIFY(!_check(healthCheck, 0x80000000));
    QVERIFY(_healthSummary(0));
    const HealthAndArmingChecks::Results& results = _checks->results();
    QCOMPARE(results.checksForModeGroup(3).size(), size_t(1));
    QCOMPARE(results.checksForModeGroup(3)[0].message, std::string("Check A &"));
    QCOMPARE(results.checksForModeGroup(67).size(), size_t(1));
    QCOMPARE(results.checksForModeGroup(2)[0].message, std::string("Check B"));
    QCOMPARE(results.checksForModeGroup(31)[0].message, std::string("Health"));
    // -1 is bit 63, which no 32-bit mask sets.
    QVERIFY(results.checksForModeGroup(-1).empty());
    QVERIFY(results.checksForModeGroup(5).empty());
}

// keptChecks has to equal the library's limit for one burst. A check returns false whether kept or
// refused, so the debug line makes the difference: absent after 1000 checks, present after 1001.
// The reset drops them all, so the health summary has no burst to close.
void HealthAndArmingChecksTest::endlessBurstIsAbandoned()
{
    constexpr int keptChecks = 1000;
    QVERIFY(!_armingSummary(0, 0, 0, 0));
    for (int i = 0; i < keptChecks; ++i) {
        QVERIFY(!_check(checkA, 1));
    }
    QVERIFY(!printed("Too many checks in one burst, resetting\n"));
    QVERIFY(!_check(checkA, 1));
    QVERIFY(printed("Too many checks in one burst, resetting\n"));
    QVERIFY(!_healthSummary(0));
    QVERIFY(_checks->results().checks.empty());
}

TAV_REGISTER_TEST(HealthAndArmingChecksTest)

#include "HealthAndArmingChecksTest.moc"
