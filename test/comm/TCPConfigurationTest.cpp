/*
 * Checks the TCP link settings by themselves, without a link or socket: defaults, saving, loading
 * and copying. The load tests go through the application's default QSettings store, and each uses
 * a group name of its own, so values left by one are not read by another. Ports set beforehand
 * differ from the default 5760, which shows whether a load replaced them.
 */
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
    void loadRefusesPortOutOfRange_data();
    void loadRefusesPortOutOfRange();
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
    // The same QSettings object serves both sides, so the loaded values don't depend on when the
    // store is written to disk.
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
    // The store can outlast a run, so the group is emptied to be sure that no port is found in it.
    settings.remove(QStringLiteral("TCPEmpty"));

    config.loadSettings(settings, QStringLiteral("TCPEmpty"));

    QCOMPARE(config.port(), quint16(5760));
    // A missing host leaves the current one alone, whereas a missing port falls back to 5760 and
    // not to the 6000 set above.
    QCOMPARE(config.host(), QStringLiteral("10.1.1.1"));
}

void TCPConfigurationTest::loadRefusesPortOutOfRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<quint16>("loaded");

    QTest::newRow("in range") << QVariant(65535) << quint16(65535);
    QTest::newRow("0 names no peer") << QVariant(0) << quint16(5760);
    // 71326 cut down to 16 bits would be 5790, a believable but wrong port. The default shows that
    // the range is checked before narrowing.
    QTest::newRow("past 65535 is not wrapped") << QVariant(65536 + 5790) << quint16(5760);
    // Cut down to 16 bits this would be 59746.
    QTest::newRow("negative") << QVariant(-5790) << quint16(5760);
}

void TCPConfigurationTest::loadRefusesPortOutOfRange()
{
    QFETCH(QVariant, stored);
    QFETCH(quint16, loaded);

    QSettings settings;
    settings.setValue(QStringLiteral("TCPRange/port"), stored);
    TCPConfiguration config(QStringLiteral("range"));
    config.setPort(6000);
    // The two differ only in the refused rows, and those must log a warning; 65535 loads as
    // itself, and no warning is announced for it.
    if (loaded != stored.toInt()) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Setting TCPRange/port holds %1 : not a port "
                                                                     "from 1 to 65535 - refused")
                                                          .arg(stored.toString())));
    }

    config.loadSettings(settings, QStringLiteral("TCPRange"));

    QCOMPARE(config.port(), loaded);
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
    // The name is copied along with host and port, so "tcp" becomes "source".
    QCOMPARE(config.name(), QStringLiteral("source"));
}

TAV_REGISTER_TEST(TCPConfigurationTest)
#include "TCPConfigurationTest.moc"
