/*
 * Packs argument values into events, formats them through ParsedEvent and compares the text or
 * number that comes out. eventOf() builds the event, the Parser loaded with parsedEventMetadata
 * turns it into a ParsedEvent, and each case hands its own template to formatText(), so the empty
 * messages in the metadata play no part. The event id is what ties the packed bytes to the
 * argument types that read them, so the Layout enum and the metadata must agree. init() makes a
 * new Parser before each test function and data row, which keeps hooks and profiles set by one
 * case away from the next.
 */
#include "libevents/ParsedEvent.h"

#include "EventsTestSupport.h"
#include "libevents/TemplateScan.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <memory>
#include <utility>

using events::parser::ParsedEvent;
using events::parser::Parser;
using namespace EventsTestSupport;

namespace {

// Component 1 goes in the top byte and the event number in the lower 24 bits, so number 3 gives
// 0x01000003. The 1 has to match the component key in the metadata below.
constexpr uint32_t parsedComponentEvent(uint32_t number)
{
    return (1u << 24) | number;
}

// One event per argument layout; the message of each is set per case.
const char* const parsedEventMetadata = R"({
  "version": 1,
  "components": {
    "1": {
      "namespace": "t",
      "enums": {
        "status": {"type": "uint8_t", "entries": {"1": {"name": "one", "description": "One"}}},
        "flags": {"type": "uint8_t", "is_bitfield": true,
                  "entries": {"2": {"name": "b1", "description": "B1"}, "16": {"name": "b4", "description": "B4"}}},
        "signed": {"type": "int8_t", "entries": {"18446744073709551615": {"name": "m", "description": "Minus one"}}}
      },
      "event_groups": {
        "default": {
          "events": {
            "1": {"name": "u8", "message": "", "arguments": [{"name": "a", "type": "uint8_t"}]},
            "2": {"name": "i8", "message": "", "arguments": [{"name": "a", "type": "int8_t"}]},
            "3": {"name": "u16", "message": "", "arguments": [{"name": "a", "type": "uint16_t"}]},
            "4": {"name": "f", "message": "", "arguments": [{"name": "a", "type": "float"}]},
            "5": {"name": "status", "message": "", "arguments": [{"name": "a", "type": "status"}]},
            "6": {"name": "flags", "message": "", "arguments": [{"name": "a", "type": "flags"}]},
            "7": {"name": "signed", "message": "", "arguments": [{"name": "a", "type": "signed"}]},
            "8": {"name": "wide", "message": "", "arguments": [
              {"name": "a", "type": "uint64_t"}, {"name": "b", "type": "uint64_t"}, {"name": "c", "type": "uint64_t"},
              {"name": "d", "type": "uint64_t"}, {"name": "e", "type": "uint64_t"}, {"name": "f", "type": "uint8_t"}]},
            "9": {"name": "i32", "message": "", "arguments": [{"name": "a", "type": "int32_t"}]}
          }
        }
      }
    }
  }
})";

// The values are the event keys in the metadata, counted on from 1 up to I32 = 9. Inserting a name
// in the middle shifts the ones after it away from their events, so add new ones at the end.
enum Layout { U8 = 1, I8, U16, F, Status, Flags, Signed, Wide, I32 };

// The cast picks the C++ type handed to the builder and must match the argument type in the
// metadata. The value must lie within that type, as converting a double outside it to an integer
// is undefined.
mavlink_event_t eventOf(Layout layout, double value)
{
    EventBuilder builder(parsedComponentEvent(layout));
    switch (layout) {
    case U8:
    case Status:
    case Flags:
        // Both enums are declared as uint8_t in the metadata, so they pack like a plain byte.
        builder.add(static_cast<uint8_t>(value));
        break;
    case I8:
    case Signed:
        builder.add(static_cast<int8_t>(value));
        break;
    case U16:
        builder.add(static_cast<uint16_t>(value));
        break;
    case F:
        builder.add(static_cast<float>(value));
        break;
    case I32:
        builder.add(static_cast<int32_t>(value));
        break;
    case Wide:
        // Five uint64_t values, 1000 to 5000, take 40 bytes. The sixth argument of the layout gets
        // none, which the 40 byte rows below rely on, and value is ignored.
        for (uint64_t i = 1; i <= 5; ++i) {
            builder.add(i * 1000);
        }
        break;
    }
    return builder.event();
}

// Changes only < and &, so expected texts below keep a bare > as in "&lt;b>". It is the escape
// hook of the config and also computes the expected text of the long templates.
std::string escaped(const std::string& text)
{
    std::string html;
    for (char c : text) {
        // Going through the input one character at a time keeps the & of an inserted "&lt;" from
        // being escaped again.
        html += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    }
    return html;
}

} // namespace

// Arguments read from the packed bytes and templates turned into text.
class ParsedEventTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formatText_data();
    void formatText();
    void argumentValuesWidenByType();
    void numberHooksReplaceTheText();
    void longTemplateFormatsInLinearTime();

private:
    std::unique_ptr<Parser> _parser;
};

void ParsedEventTest::init()
{
    _parser = std::make_unique<Parser>();
    // If loading fails, QVERIFY returns here and Qt Test skips the test function, so no case runs
    // on a parser without definitions.
    QVERIFY(load(*_parser, parsedEventMetadata));
    // Must stay a reference: hooks assigned to a copy would not reach the parser.
    events::parser::FormatConfig& config = _parser->formatConfig();
    config.escape = escaped;
    config.paramFormatter = [](const std::string& name) { return "[param:" + name + "]"; };
    config.urlFormatter = [](const std::string& content, const std::string& link) {
        return "[url:" + content + "|" + link + "]";
    };
}

// Rows hold the layout and value to pack, the profile, the template and the expected text.
// Streamed types must match the columns, hence 5.0 and not 5 for the double, and int() around the
// layout.
void ParsedEventTest::formatText_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("float, one decimal, unit") << int(F) << 11.6 << "dev" << "{1:.1V}" << "11.6 V";
    QTest::newRow("float, fixed decimals") << int(F) << 1.5 << "dev" << "{1:.2}" << "1.50";
    // Without a number of decimals, a float is expected in general notation, not as 10000000000.
    QTest::newRow("float, default notation") << int(F) << 1e10 << "dev" << "{1}" << "1e+10";
    // Placeholders count from 1, so with a single argument both {2} and {0} name nothing and stay
    // in the text as written.
    QTest::newRow("argument past the count") << int(U8) << 5.0 << "dev" << "a {2} b" << "a {2} b";
    QTest::newRow("argument 0") << int(U8) << 5.0 << "dev" << "{0}" << "{0}";
    QTest::newRow("no digits") << int(U8) << 5.0 << "dev" << "{x}" << "{x}";
    QTest::newRow("hexadecimal argument number") << int(U8) << 5.0 << "dev" << "{0x1}" << "5";
    // The displayed unit ends at the underscore. A number hook still gets the whole "m_v", as
    // numberHooksReplaceTheText() shows.
    QTest::newRow("unit m_v shows m") << int(U16) << 12.0 << "dev" << "{1m_v}" << "12 m";
    QTest::newRow("unit after colon") << int(U16) << 12.0 << "dev" << "{1:km}" << "12 km";
    // 65 would come out as "A" if the byte were printed as a character.
    QTest::newRow("uint8 is a number") << int(U8) << 65.0 << "dev" << "{1}" << "65";
    QTest::newRow("int8 is signed") << int(I8) << -3.0 << "dev" << "{1}" << "-3";
    QTest::newRow("int32 is signed") << int(I32) << -70000.0 << "dev" << "{1}" << "-70000";
    QTest::newRow("enum value") << int(Status) << 1.0 << "dev" << "{1}" << "One";
    QTest::newRow("unknown enum value") << int(Status) << 7.0 << "dev" << "{1}" << "(unknown: 7)";
    QTest::newRow("enum ignores the unit") << int(Status) << 1.0 << "dev" << "{1:.2m}" << "One";
    // -1 is packed as 0xFF and must be sign-extended to 64 bits to match the entry key
    // 18446744073709551615. Widened as 255 it would find no entry.
    QTest::newRow("signed enum sign-extends") << int(Signed) << -1.0 << "dev" << "{1}" << "Minus one";
    // 18 is 16 + 2, both with entries. 19 adds bit 1, which has none, and the unknown part then
    // shows the whole value 19, not the leftover 1, ahead of the known names.
    QTest::newRow("bitfield") << int(Flags) << 18.0 << "dev" << "{1}" << "B1|B4";
    QTest::newRow("bitfield with unknown bit") << int(Flags) << 19.0 << "dev" << "{1}" << "(unknown: 19)|B1|B4";
    QTest::newRow("escaped brace") << int(U8) << 5.0 << "dev" << "\\{1}" << "{1}";
    QTest::newRow("escaped backslash") << int(U8) << 5.0 << "dev" << "a\\\\b" << "a\\b";
    // The content is escaped once, while {1} inside a param tag stays as written.
    QTest::newRow("param tag") << int(U8) << 5.0 << "dev" << "<param>A&B {1}</param>" << "[param:A&amp;B {1}]";
    // Without an href the content doubles as the link, so x appears twice.
    QTest::newRow("a tag without attribute") << int(U8) << 5.0 << "dev" << "<a>x</a>" << "[url:x|x]";
    QTest::newRow("a tag with href") << int(U8) << 5.0 << "dev" << "go <a href=\"http://h/\">x</a>!"
                                     << "go [url:x|http://h/]!";
    QTest::newRow("a tag with another attribute") << int(U8) << 5.0 << "dev" << "<a title=\"t\">x</a>"
                                                  << "[url:x|x]";
    QTest::newRow("profile dev kept under dev")
        << int(U8) << 5.0 << "dev" << "a<profile name=\"dev\">{1}</profile>b" << "a5b";
    // A ! in front of the name inverts the match: the block goes under dev and stays under normal.
    QTest::newRow("profile !dev dropped under dev")
        << int(U8) << 5.0 << "dev" << "a<profile name=\"!dev\">x</profile>b" << "ab";
    QTest::newRow("profile dev dropped under normal")
        << int(U8) << 5.0 << "normal" << "a<profile name=\"dev\">x</profile>b" << "ab";
    QTest::newRow("profile !dev kept under normal")
        << int(U8) << 5.0 << "normal" << "a<profile name=\"!dev\">x&y</profile>b" << "ax&amp;yb";
    // The y shows that the first closing tag ends only the inner block; the outer one runs on to
    // the second.
    QTest::newRow("nested profiles")
        << int(U8) << 5.0 << "dev" << "<profile name=\"dev\"><profile name=\"dev\">{1}</profile>y</profile>" << "5y";
    // The backslash makes <b> plain text, which leaves </b> without an opening tag, so it is
    // escaped as text too.
    QTest::newRow("escaped less-than inside kept profile")
        << int(U8) << 5.0 << "dev" << "<profile name=\"dev\">\\<b>x</b></profile>" << "&lt;b>x&lt;/b>";
    // A tag without a meaning of its own takes its content with it, the placeholder included.
    QTest::newRow("other tag removed") << int(U8) << 5.0 << "dev" << "a<b>bold {1}</b>c" << "ac";
    QTest::newRow("unclosed less-than") << int(U8) << 5.0 << "dev" << "a < b & {1}" << "a &lt; b &amp; 5";
    // The second < cuts the name "a" short, so "<a" is text. The <b> after it has no </b> and is
    // text as well, so all four less-thans come out escaped.
    QTest::newRow("tag name cut by a less-than")
        << int(U8) << 5.0 << "dev" << "<a<b>x</a<b>" << "&lt;a&lt;b>x&lt;/a&lt;b>";
    // One character over the limit makes even a properly closed tag plain text.
    const std::string longName(events::parser::TemplateScan::maxTagName + 1, 'n');
    QTest::newRow("tag name too long") << int(U8) << 5.0 << "dev"
                                       << QString::fromStdString("<" + longName + ">x</" + longName + ">")
                                       << QString::fromStdString("&lt;" + longName + ">x&lt;/" + longName + ">");

    // Templates as long as a definition may hold, shaped to make a formatter
    // that reads ahead from every "<" take seconds.
    const std::pair<const char*, HostileTemplate> plainShapes[] = {
        {"run of less-thans", HostileTemplate::LessThanRun},
        {"run of open tags", HostileTemplate::OpenTagRun},
        {"unclosed tags", HostileTemplate::UnclosedTags},
    };
    for (const auto& [name, shape] : plainShapes) {
        const std::string text = hostileTemplate(shape, Parser::maxTemplateLength);
        QTest::newRow(name) << int(U8) << 5.0 << "dev" << QString::fromStdString(text)
                            << QString::fromStdString(escaped(text));
    }
    QTest::newRow("profiles nested to the length limit")
        << int(U8) << 5.0 << "dev"
        << QString::fromStdString(hostileTemplate(HostileTemplate::NestedProfiles, Parser::maxTemplateLength))
        << "x";
    const std::string lessThansInProfiles =
        hostileTemplate(HostileTemplate::LessThansInProfiles, Parser::maxTemplateLength);
    // Looks back from the first "< " to the > that ends the last opening tag; the content starts
    // one past it and runs to the first closing tag.
    const size_t contentStart = lessThansInProfiles.rfind('>', lessThansInProfiles.find("< ")) + 1;
    const std::string lessThans =
        lessThansInProfiles.substr(contentStart, lessThansInProfiles.find("</profile>") - contentStart);
    QTest::newRow("less-thans in profiles to the length limit")
        << int(U8) << 5.0 << "dev" << QString::fromStdString(lessThansInProfiles)
        << QString::fromStdString(escaped(lessThans + ">"));
    // Only the ends are trimmed; the two spaces between x and y stay.
    QTest::newRow("white space trimmed") << int(U8) << 5.0 << "dev" << " \t x  y \n" << "x  y";
    // The sixth argument would start at byte 40, past the end, and reads as 0. The fifth fills
    // bytes 32 to 39 and must still be read, so the two rows hold both sides of the bound.
    QTest::newRow("argument beyond 40 bytes reads 0") << int(Wide) << 0.0 << "dev" << "{6}" << "0";
    QTest::newRow("arguments of exactly 40 bytes") << int(Wide) << 0.0 << "dev" << "{5}" << "5000";
}

void ParsedEventTest::formatText()
{
    QFETCH(int, layout);
    QFETCH(double, value);
    QFETCH(QString, profile);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    _parser->formatConfig().profile = profile.toStdString();
    const std::unique_ptr<ParsedEvent> event = _parser->parse(eventOf(Layout(layout), value));
    // parse() gives null for an event it can't resolve, which the next line would dereference.
    QVERIFY(event);
    QCOMPARE(QString::fromStdString(event->formatText(text.toStdString())), expected);
}

// Indexes count from 0 here, while placeholders in templates count from 1.
void ParsedEventTest::argumentValuesWidenByType()
{
    // The byte 0xFE is widened with its sign by argumentValueInt(), while argumentValue() returns
    // the bare byte.
    QCOMPARE(_parser->parse(eventOf(I8, -2))->argumentValueInt(0), uint64_t(-2));
    QCOMPARE(_parser->parse(eventOf(I8, -2))->argumentValue(0), uint64_t(0xFE));
    // A float is cut toward zero, -2.7 to -2. 3e38 fits a float but no 64-bit integer and gives 0.
    QCOMPARE(_parser->parse(eventOf(F, -2.7))->argumentValueInt(0), uint64_t(-2));
    QCOMPARE(_parser->parse(eventOf(F, 3e38))->argumentValueInt(0), uint64_t(0));
    QCOMPARE(_parser->parse(eventOf(U16, 513))->argumentValueInt(0), uint64_t(513));
    // An index past the last argument or below zero gives 0, which a caller can't tell from an
    // argument that is 0.
    QCOMPARE(_parser->parse(eventOf(U16, 513))->argumentValueInt(1), uint64_t(0));
    QCOMPARE(_parser->parse(eventOf(U16, 513))->argumentValueInt(-1), uint64_t(0));
    QCOMPARE(_parser->parse(eventOf(Wide, 0))->argumentValueInt(4), uint64_t(5000));
    QCOMPARE(_parser->parse(eventOf(Wide, 0))->argumentValueInt(5), uint64_t(0));
}

void ParsedEventTest::numberHooksReplaceTheText()
{
    // Doubling proves that the hook's own text is used: 4 becomes "8m_v", with no space put before
    // the unit.
    _parser->formatConfig().integerFormatter = [](uint64_t value, const std::string& unit) {
        return std::to_string(value * 2) + unit;
    };
    _parser->formatConfig().floatFormatter = [](float, int decimals, const std::string& unit) {
        return std::to_string(decimals) + unit;
    };
    // Runs once over the finished text, and the angle brackets it adds are not escaped.
    _parser->formatConfig().postProcessor = [](const std::string& text) { return "<" + text + ">"; };
    QCOMPARE(_parser->parse(eventOf(U16, 4))->formatText("{1m_v} {1}"), std::string("<8m_v 4>"));
    QCOMPARE(_parser->parse(eventOf(F, 4))->formatText("{1:.3V}"), std::string("<3V>"));
}

void ParsedEventTest::longTemplateFormatsInLinearTime()
{
    // Every kind of markup, repeated into a template of megabytes: rebuilding
    // the text for each tag, placeholder or backslash would take hours here.
    const std::string piece = "x\\\\ {1} <param>p</param> a < b <profile name=\"dev\">k{1}</profile> ";
    // What one piece becomes: two backslashes give one, both placeholders give 5, the lone < is
    // escaped and the kept profile leaves only its content.
    const std::string expectedPiece = "x\\ 5 [param:p] a &lt; b k5 ";
    // A piece has 66 characters, so the template reaches 2.64 million, far above
    // Parser::maxTemplateLength. That limit applies to loading, and formatText() takes the longer
    // text.
    constexpr int pieces = 40000;
    std::string text;
    std::string expected;
    for (int i = 0; i < pieces; ++i) {
        text += piece;
        expected += expectedPiece;
    }
    // The last piece ends in a space, which formatText() trims.
    expected.pop_back();

    const std::string formatted = _parser->parse(eventOf(U8, 5))->formatText(text);

    // Comparing sizes first, then using QVERIFY, keeps megabytes of text out of a failure message.
    QCOMPARE(formatted.size(), expected.size());
    QVERIFY(formatted == expected);
}

TAV_REGISTER_TEST(ParsedEventTest)

#include "ParsedEventTest.moc"
