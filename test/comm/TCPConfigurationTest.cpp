#include "TCPConfiguration.h"
#include "TavTestRegistry.h"

#include <QSettings>
#include <QTest>

class TCPConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void saveAndLoadRoundTrip();
    void loadWithoutPortTakesTheDefaultPort();
    void copyFromCopiesHostAndPort();
};

void TCPConfigurationTest::defaults()
{
    const TCPConfiguration config(QStringLiteral("new"));
    QCOMPARE(config.host(), QStringLiteral("0.0.0.0"));
    QCOMPARE(config.port(), quint16(5760));
    QCOMPARE(config.type(), LinkConfiguration::LinkType::TypeTcp);
    QCOMPARE(config.settingsURL(), QStringLiteral("TcpSettings.qml"));
    QCOMPARE(config.settingsTitle(), QStringLiteral("TCP Link Settings"));
    QVERIFY(!config.isDynamic());
    QVERIFY(!config.isAutoConnect());
    QVERIFY(!config.isHighLatency());
    QVERIFY(!config.link());
}

void TCPConfigurationTest::saveAndLoadRoundTrip()
{
    TCPConfiguration saved(QStringLiteral("saved"));
    saved.setHost(QStringLiteral("vehicle.local"));
    saved.setPort(5790);
    QSettings settings;
    saved.saveSettings(settings, QStringLiteral("TCPRoundTrip"));

    TCPConfiguration loaded(QStringLiteral("loaded"));
    loaded.loadSettings(settings, QStringLiteral("TCPRoundTrip"));
    QCOMPARE(loaded.host(), QStringLiteral("vehicle.local"));
    QCOMPARE(loaded.port(), quint16(5790));
}

void TCPConfigurationTest::loadWithoutPortTakesTheDefaultPort()
{
    TCPConfiguration config(QStringLiteral("partial"));
    config.setHost(QStringLiteral("10.1.1.1"));
    config.setPort(6000);
    QSettings settings;
    settings.remove(QStringLiteral("TCPEmpty"));

    config.loadSettings(settings, QStringLiteral("TCPEmpty"));

    QCOMPARE(config.port(), quint16(5760));
    QCOMPARE(config.host(), QStringLiteral("10.1.1.1"));
}

void TCPConfigurationTest::copyFromCopiesHostAndPort()
{
    TCPConfiguration config(QStringLiteral("tcp"));
    config.setPort(6001);
    TCPConfiguration source(QStringLiteral("source"));
    source.setPort(6002);
    source.setHost(QStringLiteral("10.1.1.2"));
    config.copyFrom(&source);
    QCOMPARE(config.port(), quint16(6002));
    QCOMPARE(config.host(), QStringLiteral("10.1.1.2"));
    QCOMPARE(config.name(), QStringLiteral("source"));
}

TAV_REGISTER_TEST(TCPConfigurationTest)
#include "TCPConfigurationTest.moc"
