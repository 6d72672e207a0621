/*
 * Loads events metadata into a Parser and checks which definitions it then holds, by the load
 * result and by whether parse() finds an event id. Faults come in two kinds: broken structure, a
 * bad key or a number out of range fails the load, while an unknown argument type or an overlong
 * text drops just that event and the load succeeds. A failed load can still leave events read
 * before the fault. Each test or data row has its own Parser, so definitions add up only where one
 * test loads two files.
 */
#include "libevents/Parser.h"

#include "EventsTestSupport.h"
#include "TavTestRegistry.h"
#include "libevents/ParsedEvent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using events::parser::Parser;
using namespace EventsTestSupport;

namespace {

// The component goes in the top byte, so eventId(100, 1) is 0x64000001. A component above 255
// would lose its upper bits in the 32-bit shift, and a number above 24 bits would run into the
// component.
constexpr uint32_t eventId(uint32_t componentId, uint32_t number)
{
    return (componentId << 24) | number;
}

// One component "1" in namespace "px4" holding the given event groups.
QByteArray withEvents(const QByteArray& groups)
{
    // The three closing braces end component "1", "components" and the whole document, so groups
    // must be a complete JSON object of its own.
    return QByteArray(R"({"version": 1, "components": {"1": {"namespace": "px4", "event_groups": )") + groups +
           "}}}";
}

// Component 1 only defines enums and component 100 has the events that use them, so names must
// resolve across components. Several members are there to be dropped or converted: an enum of type
// double, an event naming a foreign enum without its namespace, mode lists with a boolean, a
// fraction and a negative number, and component 2 without a namespace.
const char* const twoNamespaces = R"({
  "version": 1,
  "components": {
    "1": {
      "namespace": "common",
      "enums": {
        "color": {"type": "uint8_t", "entries": {"1": {"name": "red", "description": "Red"}}},
        "wide": {"type": "double", "entries": {"1": {"name": "x", "description": "X"}}},
        "flags": {"type": "uint8_t", "is_bitfield": true, "entries": {}}
      }
    },
    "100": {
      "namespace": "camera",
      "enums": {
        "shade": {"type": "uint16_t", "separator": ", ", "entries": {"2": {"name": "dark", "description": "Dark"}}}
      },
      "event_groups": {
        "default": {
          "events": {
            "1": {"name": "foreign", "message": "{1}", "arguments": [{"name": "c", "type": "common::color"}]},
            "2": {"name": "own", "message": "{1}", "arguments": [{"name": "s", "type": "shade"}]},
            "3": {"name": "bare_foreign", "message": "{1}", "arguments": [{"name": "c", "type": "color"}]},
            "4": {"name": "uses_wide", "message": "{1}", "arguments": [{"name": "w", "type": "common::wide"}]}
          }
        }
      },
      "supported_protocols": ["health_and_arming_check", "other"],
      "navigation_mode_groups": {"groups": {"2": [65536, true, 7.9], "5": [65536, -1]}}
    },
    "2": {
      "event_groups": {"default": {"events": {"1": {"name": "lost", "message": "x"}}}},
      "navigation_mode_groups": {"groups": {"0": [1]}}
    }
  }
})";

} // namespace

// Loading of events metadata: member rules, keys, enums and failures.
class ParserTest : public QObject
{
    Q_OBJECT

private slots:
    void loadDefinitions_data();
    void loadDefinitions();
    void enumsResolveAcrossNamespaces();
    void modeGroupsAndProtocolsPerComponent();
    void secondFileAddsAndKeepsFirstDefinitions();
    void overlongTextRefusesItsEvent_data();
    void overlongTextRefusesItsEvent();
    void malformedFilesFailWithoutCrash_data();
    void malformedFilesFailWithoutCrash();
};

// ok is the expected load result and ids are the events that must be found afterwards. They are
// separate columns because a failed load may keep events.
void ParserTest::loadDefinitions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<uint>>("ids");

    const char* event = R"({"name": "e", "message": "m"})";
    // Builds the same valid event under any key text, so the key alone decides the outcome of
    // these rows.
    const auto groupWith = [event](const char* key) {
        return withEvents(QByteArray(R"({"default": {"events": {")") + key + "\": " + event + "}}}");
    };
    QTest::newRow("only version") << QByteArray(R"({"version": 1})") << true << QList<uint>{};
    // The search text must match what withEvents() writes, down to the space after the colon;
    // otherwise nothing is replaced and the row tests version 1.
    QTest::newRow("version 0") << withEvents(R"({"default": {"events": {"1": {"name": "e", "message": "m"}}}})")
                                         .replace("\"version\": 1", "\"version\": 0")
                               << false << QList<uint>{};
    QTest::newRow("no version") << QByteArray(R"({"components": {}})") << false << QList<uint>{};
    QTest::newRow("version as text") << QByteArray(R"({"version": "1"})") << false << QList<uint>{};
    // A valid JSON number, but no integer type can hold it, so it must fail and not be converted.
    QTest::newRow("huge version") << QByteArray(R"({"version": 1e300})") << false << QList<uint>{};
    QTest::newRow("event key 10") << groupWith("10") << true << QList<uint>{eventId(1, 10)};
    // Only the low eight bits of a component key count: 257 is 0x101, which leaves 1.
    QTest::newRow("component 257 is 1")
        << QByteArray(R"({"version": 1, "components": {"257": {"namespace": "n", "event_groups":
               {"default": {"events": {"10": {"name": "e", "message": "m"}}}}}}})")
        << true << QList<uint>{eventId(1, 10)};
    // Keys are read as decimal from the front, and what follows the digits is ignored. "0x10"
    // stops at the x and gives 0, while "abc" has no digit to start with and fails.
    QTest::newRow("hexadecimal key reads 0") << groupWith("0x10") << true << QList<uint>{eventId(1, 0)};
    QTest::newRow("leading space and plus") << groupWith(" +7") << true << QList<uint>{eventId(1, 7)};
    QTest::newRow("letters fail") << groupWith("abc") << false << QList<uint>{};
    QTest::newRow("empty key fails") << groupWith("") << false << QList<uint>{};
    // 4294967296 is 2 to the power of 32, one more than a uint32_t holds.
    QTest::newRow("key beyond 32 bits fails") << groupWith("4294967296") << false << QList<uint>{};
    QTest::newRow("entries key of letters fails")
        << QByteArray(R"({"version": 1, "components": {"1": {"namespace": "n", "enums":
               {"e": {"type": "uint8_t", "entries": {"x": {"name": "a", "description": "A"}}}}}}})")
        << false << QList<uint>{};
    // double is no accepted argument type and no enum of that name exists, so event 1 is dropped.
    // Event 2 stays and the load still succeeds.
    QTest::newRow("unknown argument type skips the event")
        << withEvents(R"({"default": {"events": {
               "1": {"name": "a", "message": "m", "arguments": [{"name": "x", "type": "double"}]},
               "2": {"name": "b", "message": "m", "arguments": [{"name": "x", "type": "uint8_t"}]}}}})")
        << true << QList<uint>{eventId(1, 2)};
    // Exactly the limit is accepted; overlongTextRefusesItsEvent() covers one byte more.
    const QByteArray longest(int(Parser::maxTemplateLength), 'x');
    QTest::newRow("message at the length limit")
        << withEvents("{\"default\": {\"events\": {\"1\": {\"name\": \"e\", \"message\": \"" + longest + "\"}}}}")
        << true << QList<uint>{eventId(1, 1)};
    // A component may leave out event_groups, but a group that is present must have its events
    // member.
    QTest::newRow("group without events fails") << withEvents(R"({"default": {}})") << false << QList<uint>{};
    QTest::newRow("mode groups without groups fail")
        << QByteArray(R"({"version": 1, "components": {"1": {"namespace": "n", "navigation_mode_groups": {}}}})")
        << false << QList<uint>{};
    // Group a comes before b both in the text and in key order, so its event is already stored
    // when the fault in b ends the load.
    QTest::newRow("missing message fails, earlier events stay")
        << withEvents(R"({"a": {"events": {"1": {"name": "e", "message": "m"}}}, "b": {"events": {"2": {"name": "e"}}}})")
        << false << QList<uint>{eventId(1, 1)};
    QTest::newRow("name of wrong type") << withEvents(R"({"default": {"events": {"1": {"name": 5, "message": "m"}}}})")
                                        << false << QList<uint>{};
    QTest::newRow("is_bitfield of wrong type")
        << QByteArray(R"({"version": 1, "components": {"1": {"namespace": "n", "enums":
               {"e": {"type": "uint8_t", "is_bitfield": "yes"}}}}})")
        << false << QList<uint>{};
    QTest::newRow("arguments not an array")
        << withEvents(R"({"default": {"events": {"1": {"name": "e", "message": "m", "arguments": {}}}}})") << false
        << QList<uint>{};
    QTest::newRow("components not an object") << QByteArray(R"({"version": 1, "components": [1]})") << false
                                              << QList<uint>{};
    // 1e20 is beyond even an unsigned 64-bit integer, whose largest value is about 1.8e19. The
    // custom mode row below uses the same number.
    QTest::newRow("huge instance index")
        << withEvents(R"({"default": {"events": {"1": {"name": "e", "message": "m", "instance_arg_index": 1e20}}}})")
        << false << QList<uint>{};
    QTest::newRow("huge custom mode")
        << QByteArray(R"({"version": 1, "components": {"1": {"namespace": "n", "navigation_mode_groups":
               {"groups": {"1": [1e20]}}}}})")
        << false << QList<uint>{};
    // 2147483648 is 2 to the power of 31, one past the largest int32_t. Event keys may go higher,
    // as they are unsigned.
    QTest::newRow("mode group number beyond int32")
        << QByteArray(R"({"version": 1, "components": {"1": {"namespace": "n", "navigation_mode_groups":
               {"groups": {"2147483648": [1]}}}}})")
        << false << QList<uint>{};
}

void ParserTest::loadDefinitions()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QList<uint>, ids);
    Parser parser;
    QCOMPARE(load(parser, json.constData()), ok);
    // Follows the ids and not ok: a load that succeeds without events leaves no definitions, and a
    // failed one that kept an event does.
    QCOMPARE(parser.hasDefinitions(), !ids.isEmpty());
    for (uint id : ids) {
        mavlink_event_t event{};
        event.id = id;
        // On failure the id is shown in hexadecimal, where the component is the leading digits and
        // the event number the last six.
        QVERIFY2(parser.parse(event), qPrintable(QString::number(id, 16)));
    }
}

void ParserTest::enumsResolveAcrossNamespaces()
{
    Parser parser;
    QVERIFY(load(parser, twoNamespaces));
    QVERIFY(parser.findEnum("common", "color"));
    // A qualified name overrides the namespace passed in, so camera finds common::color, while the
    // bare name on the next line is looked up in camera alone.
    QVERIFY(parser.findEnum("camera", "common::color"));
    QVERIFY(!parser.findEnum("camera", "color"));
    // An enum whose type is not an integer is dropped, although the load as a whole succeeds.
    QVERIFY(!parser.findEnum("common", "wide"));
    QCOMPARE(parser.findEnum("camera", "shade")->separator, std::string(", "));
    // The metadata gives flags no separator, so this is the default. The enum is kept even though
    // its entries are empty.
    QCOMPARE(parser.findEnum("common", "flags")->separator, std::string("|"));
    QVERIFY(parser.findEnum("common", "flags")->isBitfield);

    mavlink_event_t event{};
    event.arguments[0] = 1;
    event.id = eventId(100, 1);
    QCOMPARE(parser.parse(event)->message(), std::string("Red"));
    event.id = eventId(100, 2);
    // shade is a uint16_t, so two bytes are read with the low one first: 2 and 0 give 2, the entry
    // Dark.
    event.arguments[0] = 2;
    QCOMPARE(parser.parse(event)->message(), std::string("Dark"));
    // A bare name looks only in the event's own namespace; a dropped enum drops its events.
    event.id = eventId(100, 3);
    QVERIFY(!parser.parse(event));
    event.id = eventId(100, 4);
    QVERIFY(!parser.parse(event));
}

void ParserTest::modeGroupsAndProtocolsPerComponent()
{
    Parser parser;
    QVERIFY(load(parser, twoNamespaces));
    const Parser::ModeGroups groups = parser.navigationModeGroups(100);
    QCOMPARE(groups.size(), size_t(2));
    // Mode numbers are converted, not refused: true counts as 1 and 7.9 is cut to 7. In group 5
    // below, -1 wraps to 0xFFFFFFFF.
    QCOMPARE(groups.at(2), (std::set<uint32_t>{1, 7, 65536}));
    QCOMPARE(groups.at(5), (std::set<uint32_t>{65536, 0xFFFFFFFF}));
    QCOMPARE(parser.supportedProtocols(100), (std::set<std::string>{"health_and_arming_check", "other"}));
    // Component 2 has no namespace and contributes nothing.
    QVERIFY(parser.navigationModeGroups(2).empty());
    // Component 1 is loaded but lists no protocols, which gives an empty set and no error.
    QVERIFY(parser.supportedProtocols(1).empty());
    mavlink_event_t event{};
    event.id = eventId(2, 1);
    QVERIFY(!parser.parse(event));
}

// Definitions add up over several files, and for an id defined twice the one loaded first wins.
void ParserTest::secondFileAddsAndKeepsFirstDefinitions()
{
    QTemporaryDir dir;
    // The QFile is destroyed when the lambda returns, which flushes and closes it before the
    // parser opens it. A QVERIFY failing in here leaves only the lambda, not the test.
    const auto writeFile = [&dir](const char* name, const QByteArray& json) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    };
    writeFile("first.json", withEvents(R"({"default": {"events": {"1": {"name": "first", "message": "one"}}}})"));
    writeFile("second.json", withEvents(R"({"default": {"events": {"1": {"name": "again", "message": "two"},
                                                                   "2": {"name": "added", "message": "three"}}}})"));
    Parser parser;
    QVERIFY(parser.loadDefinitionsFile(dir.filePath("first.json").toStdString()));
    QVERIFY(parser.loadDefinitionsFile(dir.filePath("second.json").toStdString()));
    mavlink_event_t event{};
    event.id = eventId(1, 1);
    // second.json gives event 1 the name "again", so "first" shows that it was not overwritten,
    // while event 2 from the same file was still added.
    QCOMPARE(parser.parse(event)->name(), std::string("first"));
    event.id = eventId(1, 2);
    QCOMPARE(parser.parse(event)->message(), std::string("three"));
}

// The limit holds for message and description alike. The second row has a short valid message, so
// only the description can cause the refusal.
void ParserTest::overlongTextRefusesItsEvent_data()
{
    QTest::addColumn<QByteArray>("member");
    const QByteArray tooLong(int(Parser::maxTemplateLength) + 1, 'x');
    QTest::newRow("message") << "\"message\": \"" + tooLong + "\"";
    QTest::newRow("description") << "\"message\": \"m\", \"description\": \"" + tooLong + "\"";
}

void ParserTest::overlongTextRefusesItsEvent()
{
    QFETCH(QByteArray, member);
    // Both rows expect the same printed line, so one left over from the first could satisfy the
    // check in the second.
    debugLines().clear();
    Parser parser;

    // The load must succeed although event 1 is refused, and event 2 after it must still be read.
    QVERIFY(load(parser, withEvents("{\"default\": {\"events\": {\"1\": {\"name\": \"long\", " + member +
                                    "}, \"2\": {\"name\": \"short\", \"message\": \"m\"}}}}")
                             .constData()));

    mavlink_event_t event{};
    event.id = eventId(1, 1);
    QVERIFY(!parser.parse(event));
    event.id = eventId(1, 2);
    QVERIFY(parser.parse(event));
    // The numbers are written out, 16384 being the limit and 16385 one byte more, so a change of
    // Parser::maxTemplateLength has to be repeated here.
    QVERIFY(printed("event long: text of 16385 bytes longer than 16384, refused\n"));
}

// Covers text that is no valid JSON as well as valid JSON of the wrong shape; each must give a
// plain false.
void ParserTest::malformedFilesFailWithoutCrash_data()
{
    QTest::addColumn<QByteArray>("content");
    const QByteArray whole = twoNamespaces;
    QTest::newRow("truncated") << whole.left(whole.size() / 2);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("{ not json");
    // A reader that recurses once per bracket without a depth limit would run out of stack on
    // this.
    QTest::newRow("deep nesting") << QByteArray(100000, '[');
    QTest::newRow("array at the top") << QByteArray("[1, 2]");
}

void ParserTest::malformedFilesFailWithoutCrash()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile file(dir.filePath("events.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Writes out buffered bytes, so that the parser reads the full content and not an empty or
    // partial file.
    file.close();
    Parser parser;
    QVERIFY(!parser.loadDefinitionsFile(file.fileName().toStdString()));
    // The same parser is used again, so the check after this covers both a bad file and one that
    // doesn't exist.
    QVERIFY(!parser.loadDefinitionsFile(dir.filePath("missing.json").toStdString()));
    QVERIFY(!parser.hasDefinitions());
}

TAV_REGISTER_TEST(ParserTest)

#include "ParserTest.moc"
