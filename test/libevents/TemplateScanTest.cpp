#include "libevents/TemplateScan.h"

#include "EventsTestSupport.h"
#include "TavTestRegistry.h"
#include "libevents/Parser.h"

#include <QTest>

using events::parser::Parser;
using events::parser::TemplateScan;
using events::parser::TemplateTag;
using EventsTestSupport::HostileTemplate;

Q_DECLARE_METATYPE(HostileTemplate)

namespace {

constexpr size_t baselineLength = 1024;
// Reads per byte may differ a little between lengths by rounding; reading
// ahead from every "<" would make them grow with the length.
constexpr double readsPerByteSlack = 1.25;

// Reads per template byte when every "<" of the template is tried as a tag,
// in order, keeping the content of every tag found, the most a formatter
// asks of the scan.
double readsPerByte(const std::string& text)
{
    TemplateScan scan(text);
    for (size_t start = text.find('<'); start != std::string::npos; start = text.find('<', start + 1)) {
        TemplateTag tag;
        if (!scan.isMasked(start) && scan.readTag(start, tag)) {
            scan.hideRange(tag.endTagStart, tag.after);
        }
    }
    return double(scan.bytesRead()) / double(text.size());
}

} // namespace

// How much of a template the scan reads, whatever shape a vehicle's
// metadata gives it.
class TemplateScanTest : public QObject
{
    Q_OBJECT

private slots:
    void readsLinearlyInTheLength_data();
    void readsLinearlyInTheLength();
};

void TemplateScanTest::readsLinearlyInTheLength_data()
{
    QTest::addColumn<HostileTemplate>("shape");

    QTest::newRow("run of less-thans") << HostileTemplate::LessThanRun;
    QTest::newRow("run of open tags") << HostileTemplate::OpenTagRun;
    QTest::newRow("unclosed tags") << HostileTemplate::UnclosedTags;
    QTest::newRow("nested profiles") << HostileTemplate::NestedProfiles;
    QTest::newRow("less-thans in profiles") << HostileTemplate::LessThansInProfiles;
}

void TemplateScanTest::readsLinearlyInTheLength()
{
    QFETCH(HostileTemplate, shape);

    const double baseline = readsPerByte(EventsTestSupport::hostileTemplate(shape, baselineLength));
    const double atTheLimit = readsPerByte(EventsTestSupport::hostileTemplate(shape, Parser::maxTemplateLength));

    QVERIFY2(atTheLimit <= baseline * readsPerByteSlack,
             qPrintable(QStringLiteral("%1 reads per byte at %2 bytes, %3 at %4")
                            .arg(atTheLimit)
                            .arg(Parser::maxTemplateLength)
                            .arg(baseline)
                            .arg(baselineLength)));
}

TAV_REGISTER_TEST(TemplateScanTest)

#include "TemplateScanTest.moc"
