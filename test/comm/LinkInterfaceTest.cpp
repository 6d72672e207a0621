/*
 * Exercises one UDP link at a time: its count of vehicles, its writes from a foreign thread and
 * its channel after closing. Each test opens its link through openUdpLink(), and cleanup() closes
 * whatever is left in the link manager.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "TavTestApplication.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <thread>

using namespace CommTestHelpers;

class LinkInterfaceTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void lastVehicleToLeaveClosesTheLink();
    void writesFromAnotherThreadArriveInOrder();
    void channelOfAClosedLinkReadsNone();
};

void LinkInterfaceTest::cleanup()
{
    QVERIFY(closeAllLinksAndConfigurations());
}

void LinkInterfaceTest::lastVehicleToLeaveClosesTheLink()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("shared by two"));
    QVERIFY(link);
    QSignalSpy disconnectedSpy(link.get(), &LinkInterface::disconnected);
    link->addVehicleReference();
    link->addVehicleReference();

    link->removeVehicleReference();
    QVERIFY(link->isConnected());
    QCOMPARE(disconnectedSpy.count(), 0);

    // The count falls from 1 to 0 here, and the link closes within the call: the checks below do
    // not wait.
    link->removeVehicleReference();
    QVERIFY(!link->isConnected());
    QCOMPARE(disconnectedSpy.count(), 1);
    QVERIFY(linkManager()->links().isEmpty());

    // The expected warning has to be announced before the call that logs it. With the count at 0
    // the call changes nothing, so no second disconnected signal follows.
    QTest::ignoreMessage(QtWarningMsg, "removeVehicleReference called with no vehicle references");
    link->removeVehicleReference();
    QCOMPARE(disconnectedSpy.count(), 1);
}

void LinkInterfaceTest::writesFromAnotherThreadArriveInOrder()
{
    QUdpSocket peer;
    // Port 0 lets the system choose a free port, which the link then gets as its target.
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("ordered"), {peer.localPort()});
    QVERIFY(link);
    QVERIFY(!link->isMockLink());
    QVERIFY(!link->isPX4Flow());
    constexpr int writeCount = 100;

    std::thread writer([&link] {
        for (int i = 0; i < writeCount; ++i) {
            const QByteArray bytes = QByteArray::number(i);
            link->writeBytesThreadSafe(bytes.constData(), bytes.size());
        }
    });
    // All hundred writes are handed over before the first read, so the loop below checks their
    // order alone.
    writer.join();

    for (int i = 0; i < writeCount; ++i) {
        QCOMPARE(nextDatagram(peer), QByteArray::number(i));
    }
}

void LinkInterfaceTest::channelOfAClosedLinkReadsNone()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("closing"));
    QVERIFY(link);
    QVERIFY(link->mavlinkChannelIsSet());

    link->disconnect();

    // The channel is given up within disconnect(), so this is checked without a wait.
    QVERIFY(!link->mavlinkChannelIsSet());
    QTest::ignoreMessage(QtWarningMsg, "mavlinkChannel isSet() == false");
    QCOMPARE(link->mavlinkChannel(), LinkInterface::noChannel);
}

TAV_REGISTER_APP_TEST(LinkInterfaceTest)
#include "LinkInterfaceTest.moc"
