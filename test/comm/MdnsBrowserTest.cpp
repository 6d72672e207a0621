/*
 * Runs an MdnsBrowser against an MdnsResponder in the same process, over UDP on the loopback
 * interface, and checks which services come out of the serviceAdded signal. A test either
 * registers services, so that the responder answers by itself, or waits for a query and then sends
 * handmade answers through sendToQuerier(). The second way needs the query first, because the id
 * and the address to answer come from it. Where a test must show that something was not reported,
 * it calls _awaitEverythingRead() before it counts signals.
 */
#include "DnsPacket.h"
#include "MdnsBrowser.h"
#include "MdnsResponder.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The order counts: reportsAServiceFromOneAnswer() compares the received questions with this list
// index by index.
const QStringList mavlinkTypes{QStringLiteral("_mavlink._udp.local."), QStringLiteral("_mavlink._tcp.local.")};

using Tweak = std::function<QList<QByteArray>(const MdnsResponder::Service&)>;

} // namespace

// Lets a Tweak travel in a QVariant, which is how addColumn() and QFETCH pass a test row's values.
Q_DECLARE_METATYPE(Tweak)

class MdnsBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportsAServiceFromOneAnswer();
    void asksForWhatTheAnswerLacks();
    void reportsEachServiceOncePerBrowse();
    void ignoresAnswersThatAreNotOurs_data();
    void ignoresAnswersThatAreNotOurs();
    void boundsWhatOneBrowseKeeps();

private:
    // A PTR answer for an instance of nothing else, so the browser asks for
    // its SRV record: once that question arrives, every datagram sent
    // before it has been read.
    void _awaitEverythingRead();

    std::unique_ptr<MdnsResponder> _responder;
    std::unique_ptr<MdnsBrowser> _browser;
    std::unique_ptr<QSignalSpy> _addedSpy;
};

void MdnsBrowserTest::init()
{
    // The responder comes first, since the browser is told the port that the system gave to the
    // responder's socket.
    _responder = std::make_unique<MdnsResponder>();
    _browser = std::make_unique<MdnsBrowser>(mavlinkTypes, QHostAddress(QHostAddress::LocalHost), _responder->port());
    _addedSpy = std::make_unique<QSignalSpy>(_browser.get(), &MdnsBrowser::serviceAdded);
}

void MdnsBrowserTest::cleanup()
{
    // Reverse order of init(), so that neither the spy nor the browser outlives what it was built
    // on.
    _addedSpy.reset();
    _browser.reset();
    _responder.reset();
}

// Needs an earlier query in the same test, for its id and return address. The responder has no
// service called Sentinel, so the browser's question stays unanswered and the sentinel adds
// nothing to the serviceAdded count.
void MdnsBrowserTest::_awaitEverythingRead()
{
    MdnsResponder::Service sentinel;
    sentinel.instance = QStringLiteral("Sentinel");
    _responder->sendToQuerier(
        MdnsResponder::response(_responder->lastQueryId(), {MdnsResponder::serviceRecords(sentinel).first()},
                                DnsPacket::responseFlags));
    // The list of questions grows over the whole test, so all of it is searched. The dot in the
    // prefix ends the instance label, so a longer name such as "Sentinel2" would not match.
    const auto askedForSentinel = [this] {
        const QList<DnsMessage::Question>& questions = _responder->questions();
        return std::any_of(questions.cbegin(), questions.cend(), [](const DnsMessage::Question& question) {
            return DnsMessage::nameText(question.name).startsWith(QLatin1String("Sentinel."));
        });
    };
    // Browser and responder share this thread: the macro runs the event loop between its checks,
    // which is what lets both sockets be read.
    QTRY_VERIFY_WITH_TIMEOUT(askedForSentinel(), TavTestWaits::arrivalMs);
}

void MdnsBrowserTest::reportsAServiceFromOneAnswer()
{
    MdnsResponder::Service service;
    service.type = QStringLiteral("_mavlink._tcp.local.");
    service.instance = QStringLiteral("Rover 7");
    service.port = 5790;
    // The capital M is deliberate: the attribute is expected under "mode" below, so keys must come
    // out in lower case.
    service.texts = {"version=2", "Mode=rover"};
    _responder->addService(service);

    _browser->browse();

    QVERIFY(_addedSpy->wait(TavTestWaits::arrivalMs));
    QCOMPARE(_addedSpy->count(), 1);
    const auto found = _addedSpy->first().first().value<MdnsBrowser::Service>();
    QCOMPARE(found.type, QStringLiteral("_mavlink._tcp.local."));
    QCOMPARE(found.name, QStringLiteral("Rover 7"));
    QCOMPARE(found.hostName, QStringLiteral("vehicle.local."));
    QCOMPARE(found.address, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(found.port, quint16(5790));
    QCOMPARE(found.attributes, (QMap<QByteArray, QByteArray>{{"version", "2"}, {"mode", "rover"}}));

    // One query, asking for both service types.
    QCOMPARE(_responder->queryCount(), 1);
    // Still two questions in one query after the service was reported, so the complete answer left
    // nothing to ask for.
    QCOMPARE(_responder->questions().size(), 2);
    for (int i = 0; i < mavlinkTypes.size(); ++i) {
        QCOMPARE(_responder->questions().at(i).type, DnsMessage::RecordType::PTR);
        QCOMPARE(DnsMessage::nameText(_responder->questions().at(i).name), mavlinkTypes.at(i));
    }
}

// With only the PTR record in the first answer, the browser has to collect the rest itself: 2 PTR
// questions, then SRV, TXT and A, make 5 questions in 3 queries. The A question cannot come before
// the SRV answer, because that record is what names drone.local.
void MdnsBrowserTest::asksForWhatTheAnswerLacks()
{
    MdnsResponder::Service service;
    service.host = QStringLiteral("drone.local.");
    _responder->addService(service);
    _responder->setAnswersComplete(false);

    _browser->browse();

    QVERIFY(_addedSpy->wait(TavTestWaits::arrivalMs));
    QCOMPARE(_addedSpy->first().first().value<MdnsBrowser::Service>().hostName, QStringLiteral("drone.local."));
    QCOMPARE(_responder->queryCount(), 3);
    const QList<DnsMessage::Question> questions = _responder->questions();
    QCOMPARE(questions.size(), 5);
    QCOMPARE(questions.at(2).type, DnsMessage::RecordType::SRV);
    QCOMPARE(DnsMessage::nameText(questions.at(2).name), QStringLiteral("Vehicle._mavlink._udp.local."));
    QCOMPARE(questions.at(3).type, DnsMessage::RecordType::TXT);
    QCOMPARE(questions.at(4).type, DnsMessage::RecordType::A);
    QCOMPARE(DnsMessage::nameText(questions.at(4).name), QStringLiteral("drone.local."));
}

void MdnsBrowserTest::reportsEachServiceOncePerBrowse()
{
    MdnsResponder::Service service;
    _responder->addService(service);

    _browser->browse();
    QVERIFY(_addedSpy->wait(TavTestWaits::arrivalMs));
    // The same answer again, within the same browse.
    _responder->sendToQuerier(MdnsResponder::response(_responder->lastQueryId(), MdnsResponder::serviceRecords(service),
                                                      DnsPacket::responseFlags));
    // Without this wait the count could be taken before the repeated answer was read, and the
    // check would pass for the wrong reason.
    _awaitEverythingRead();
    QCOMPARE(_addedSpy->count(), 1);

    // A new browse finds it afresh.
    _browser->browse();
    QVERIFY(_addedSpy->wait(TavTestWaits::arrivalMs));
    // The spy counts across browses: one signal from the first and one from the second.
    QCOMPARE(_addedSpy->count(), 2);
}

// Each row spoils one thing. A Tweak spoils the records of the service it is given; the other
// columns spoil the header flags, the id or the sending port.
void MdnsBrowserTest::ignoresAnswersThatAreNotOurs_data()
{
    using namespace DnsPacket;
    QTest::addColumn<Tweak>("bogusRecords");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<bool>("rightId");
    QTest::addColumn<bool>("fromResponderPort");

    const Tweak unchanged = [](const MdnsResponder::Service& service) {
        return MdnsResponder::serviceRecords(service);
    };
    // A time to live of 0 is how multicast DNS announces that a record is withdrawn.
    const Tweak goodbye = [](const MdnsResponder::Service& service) {
        return MdnsResponder::serviceRecords(service, 0);
    };
    // Takes the service by value, to change a copy. The host gets a name of its own because the
    // genuine service sent afterwards uses vehicle.local., and the two A records must not mix.
    const Tweak farAway = [](MdnsResponder::Service service) {
        service.host = QStringLiteral("far.local.");
        service.address = QHostAddress(QStringLiteral("203.0.113.9"));
        return MdnsResponder::serviceRecords(service);
    };
    const Tweak portZero = [](MdnsResponder::Service service) {
        service.port = 0;
        return MdnsResponder::serviceRecords(service);
    };
    // Record 0 is the PTR. It still belongs to the browsed type but now points to an instance of
    // another one.
    const Tweak outsideItsType = [](const MdnsResponder::Service& service) {
        QList<QByteArray> records = MdnsResponder::serviceRecords(service);
        records[0] = record(name(service.type), typePtr, name(QStringLiteral("Vehicle._other._udp.local.")));
        return records;
    };
    // The last record is the A record, so the message ends one byte before its data does.
    const Tweak cutOff = [](const MdnsResponder::Service& service) {
        QList<QByteArray> records = MdnsResponder::serviceRecords(service);
        records.last().chop(1);
        return records;
    };

    QTest::newRow("wrong id") << unchanged << responseFlags << false << true;
    QTest::newRow("from another port") << unchanged << responseFlags << true << false;
    // Flags of 0 leave the response bit clear. The casts here and in the next row are needed
    // because a value must have exactly the type of its column.
    QTest::newRow("a query, not an answer") << unchanged << quint16(0) << true << true;
    // The low four bits of the flags hold the DNS response code, where anything but 0 is an error.
    QTest::newRow("error answer") << unchanged << quint16(responseFlags | 3) << true << true;
    QTest::newRow("goodbye") << goodbye << responseFlags << true << true;
    QTest::newRow("address beyond the local link") << farAway << responseFlags << true << true;
    QTest::newRow("port 0") << portZero << responseFlags << true << true;
    QTest::newRow("instance outside its type") << outsideItsType << responseFlags << true << true;
    QTest::newRow("malformed") << cutOff << responseFlags << true << true;
}

// Sends the spoiled answer first and a good one after it. The good one must still be reported,
// which shows that the browser kept listening, and it must be the only one.
void MdnsBrowserTest::ignoresAnswersThatAreNotOurs()
{
    QFETCH(Tweak, bogusRecords);
    QFETCH(quint16, flags);
    QFETCH(bool, rightId);
    QFETCH(bool, fromResponderPort);

    // The responder knows nothing: only the answers sent here reach the
    // browser.
    QSignalSpy querySpy(_responder.get(), &MdnsResponder::queryReceived);
    _browser->browse();
    // Until a query has arrived, the responder has neither an id nor an address to answer to.
    QVERIFY(querySpy.wait(TavTestWaits::arrivalMs));
    // The cast wraps 65535 + 1 to 0, so the wrong id differs from the right one for every value.
    const quint16 id = rightId ? _responder->lastQueryId() : quint16(_responder->lastQueryId() + 1);

    MdnsResponder::Service bogus;
    bogus.instance = QStringLiteral("Bogus");
    const QByteArray answer = MdnsResponder::response(id, bogusRecords(bogus), flags);
    if (fromResponderPort) {
        _responder->sendToQuerier(answer);
    } else {
        // A socket that was never bound gets a port of its own when it first sends, so the same
        // bytes arrive from a port other than the responder's.
        QUdpSocket stranger;
        QVERIFY(stranger.writeDatagram(answer, _responder->querier(), _responder->querierPort()) > 0);
    }

    MdnsResponder::Service genuine;
    _responder->sendToQuerier(MdnsResponder::response(_responder->lastQueryId(), MdnsResponder::serviceRecords(genuine),
                                                      DnsPacket::responseFlags));
    QVERIFY(_addedSpy->wait(TavTestWaits::arrivalMs));
    _awaitEverythingRead();
    QCOMPARE(_addedSpy->count(), 1);
    QCOMPARE(_addedSpy->first().first().value<MdnsBrowser::Service>().name, QStringLiteral("Vehicle"));
}

void MdnsBrowserTest::boundsWhatOneBrowseKeeps()
{
    QSignalSpy querySpy(_responder.get(), &MdnsResponder::queryReceived);
    _browser->browse();
    QVERIFY(querySpy.wait(TavTestWaits::arrivalMs));

    // A flood of complete services, one answer each.
    for (int i = 0; i < 40; ++i) {
        MdnsResponder::Service service;
        service.instance = QStringLiteral("Flood %1").arg(i);
        // Ports 20000 to 20039 and the numbered names make 40 distinct services, so the limit is
        // what holds the count down, not the check for repeats.
        service.port = static_cast<quint16>(20000 + i);
        _responder->sendToQuerier(MdnsResponder::response(
            _responder->lastQueryId(), MdnsResponder::serviceRecords(service), DnsPacket::responseFlags));
    }
    _awaitEverythingRead();
    // 16 of the 40 are reported; this number has to follow the browser's own limit.
    QCOMPARE(_addedSpy->count(), 16);
}

TAV_REGISTER_TEST(MdnsBrowserTest)
#include "MdnsBrowserTest.moc"
