/*
 * Checks how a link configuration reports changes, loses its link and is copied. The links come
 * from openUdpLink() and live in the application's link manager, so cleanup() closes them and
 * removes the configurations after each test. The copy test runs once for UDP and once for TCP,
 * building its source through the link manager.
 */
#include "CommTestHelpers.h"
#include "LinkConfiguration.h"
#include "LinkManager.h"
#include "TavTestWaits.h"
#include "TCPConfiguration.h"
#include "TavTestApplication.h"
#include "UDPConfiguration.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace CommTestHelpers;

class LinkConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void settersSignalEvenWithoutChange();
    void linkReadsNullOnceTheLinkIsGone();
    void duplicateKeepsKindSettingsAndLink_data();
    void duplicateKeepsKindSettingsAndLink();
};

void LinkConfigurationTest::cleanup()
{
    QVERIFY(closeAllLinksAndConfigurations());
}

void LinkConfigurationTest::settersSignalEvenWithoutChange()
{
    TCPConfiguration config(QStringLiteral("same"));
    QSignalSpy nameSpy(&config, &LinkConfiguration::nameChanged);
    QSignalSpy dynamicSpy(&config, &LinkConfiguration::dynamicChanged);
    QSignalSpy autoConnectSpy(&config, &LinkConfiguration::autoConnectChanged);
    QSignalSpy highLatencySpy(&config, &LinkConfiguration::highLatencyChanged);

    config.setName(QStringLiteral("same"));
    config.setDynamic(false);
    config.setAutoConnect(false);
    config.setHighLatency(false);

    // Each setter ran once with a value that counts as unchanged, so a count of 0 would mean that
    // it compares before it signals.
    QCOMPARE(nameSpy.count(), 1);
    QCOMPARE(nameSpy.first().first().toString(), QStringLiteral("same"));
    QCOMPARE(dynamicSpy.count(), 1);
    QCOMPARE(autoConnectSpy.count(), 1);
    QCOMPARE(highLatencySpy.count(), 1);
}

void LinkConfigurationTest::linkReadsNullOnceTheLinkIsGone()
{
    SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("short-lived"));
    QVERIFY(link);
    // This raw pointer is read after the link has gone, so the configuration must have another
    // holder than the link.
    LinkConfiguration* config = link->linkConfiguration().get();
    QCOMPARE(config->link(), link.get());
    QSignalSpy linkSpy(config, &LinkConfiguration::linkChanged);

    link->disconnect();
    // The test's own shared pointer has to go too, or it would keep the link alive and link()
    // would not turn null.
    link.reset();

    QTRY_VERIFY_WITH_TIMEOUT(config->link() == nullptr, TavTestWaits::arrivalMs);
    // The link's end is silent: whoever needs to know has to ask link() again.
    QCOMPARE(linkSpy.count(), 0);
}

void LinkConfigurationTest::duplicateKeepsKindSettingsAndLink_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("UDP") << static_cast<int>(LinkConfiguration::LinkType::TypeUdp);
    QTest::newRow("TCP") << static_cast<int>(LinkConfiguration::LinkType::TypeTcp);
}

void LinkConfigurationTest::duplicateKeepsKindSettingsAndLink()
{
    QFETCH(int, type);
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("link to share"));
    QVERIFY(link);

    std::unique_ptr<LinkConfiguration> source(linkManager()->createConfiguration(type, QStringLiteral("source")));
    // True is the opposite of what the signal test treats as no change, so a flag that the copy
    // dropped would show.
    source->setDynamic(true);
    source->setAutoConnect(true);
    source->setHighLatency(true);
    source->setLink(link);
    if (auto* udp = qobject_cast<UDPConfiguration*>(source.get())) {
        udp->setLocalPort(14600);
        udp->addHost(QStringLiteral("127.0.0.1:14601"));
        // A second host shows that the whole list is copied, and in order.
        udp->addHost(QStringLiteral("127.0.0.2:14602"));
    } else if (auto* tcp = qobject_cast<TCPConfiguration*>(source.get())) {
        tcp->setHost(QStringLiteral("127.0.0.1"));
        tcp->setPort(5761);
    }

    const std::unique_ptr<LinkConfiguration> copy(LinkConfiguration::duplicateSettings(source.get()));
    QVERIFY(copy);
    QCOMPARE(copy->type(), source->type());
    QCOMPARE(copy->name(), QStringLiteral("source"));
    QVERIFY(copy->isDynamic());
    QVERIFY(copy->isAutoConnect());
    QVERIFY(copy->isHighLatency());
    // The copy points to the same link as the source; the link itself is not duplicated.
    QCOMPARE(copy->link(), link.get());
    if (auto* udp = qobject_cast<UDPConfiguration*>(copy.get())) {
        QCOMPARE(udp->localPort(), quint16(14600));
        QCOMPARE(udp->hostList(), QStringList({"127.0.0.1:14601", "127.0.0.2:14602"}));
    } else {
        // The cast needs no check: the type comparison above has already ended the test if the
        // copy is of another kind.
        auto* tcp = qobject_cast<TCPConfiguration*>(copy.get());
        QCOMPARE(tcp->host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(tcp->port(), quint16(5761));
    }
}

TAV_REGISTER_APP_TEST(LinkConfigurationTest)
#include "LinkConfigurationTest.moc"
