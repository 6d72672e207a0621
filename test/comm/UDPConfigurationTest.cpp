/*
 * Checks how a UDP configuration comes by its local port and its targets: from the application
 * settings when constructed, from addHost() and removeHost(), from a QSettings group, and from
 * another configuration. Results are read back through hostList(), whose entries have the form
 * "address:port", and through the number of hostListChanged signals. The application settings are
 * shared between the tests, so a test writes the values it needs before it constructs a
 * configuration, and cleanup() puts back the listening port and clears the target address.
 */
#include "AutoConnectSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavTestWaits.h"
#include "TCPConfiguration.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class UDPConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void defaultsComeFromTheSettings();
    void addHost_data();
    void addHost();
    void nameIsLookedUpWithoutBlocking();
    void addingTheSameTargetTwiceKeepsOne();
    void removeHost_data();
    void removeHost();
    void saveAndLoadRoundTrip();
    void loadSkipsHostWithoutPort();
    void loadRefusesPortOutOfRange_data();
    void loadRefusesPortOutOfRange();
    void copyFromAnotherKindKeepsOwnSettings();

private:
    static AutoConnectSettings* _settings();
};

// Hands out the live settings of the running application, not a copy, so what a test writes here
// reaches the configurations it constructs afterwards.
AutoConnectSettings* UDPConfigurationTest::_settings()
{
    return tavApp()->toolbox()->settingsManager()->autoConnectSettings();
}

// Qt Test calls this after each test function and each data row. The "address without port" row of
// addHost_data(), for one, counts on the 14550 set here.
void UDPConfigurationTest::cleanup()
{
    _settings()->udpListenPort()->setRawValue(14550);
    _settings()->udpTargetHostIP()->setRawValue(QString());
}

void UDPConfigurationTest::defaultsComeFromTheSettings()
{
    const UDPConfiguration plain(QStringLiteral("plain"));
    QCOMPARE(plain.localPort(), quint16(14550));
    QVERIFY(plain.hostList().isEmpty());
    QCOMPARE(plain.type(), LinkConfiguration::LinkType::TypeUdp);
    QCOMPARE(plain.settingsURL(), QStringLiteral("UdpSettings.qml"));
    QCOMPARE(plain.settingsTitle(), QStringLiteral("UDP Link Settings"));

    _settings()->udpListenPort()->setRawValue(14570);
    _settings()->udpTargetHostIP()->setRawValue(QStringLiteral("127.0.0.1"));
    _settings()->udpTargetHostPort()->setRawValue(14571);
    // The settings are read at construction: this object sees the three values written just above,
    // and address and port are joined into one target.
    const UDPConfiguration targeted(QStringLiteral("targeted"));
    QCOMPARE(targeted.localPort(), quint16(14570));
    QCOMPARE(targeted.hostList(), QStringList{QStringLiteral("127.0.0.1:14571")});
}

void UDPConfigurationTest::addHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("hostList");
    QTest::addColumn<QString>("warning");

    QTest::newRow("address and port") << "10.0.0.5:14551" << QStringList{"10.0.0.5:14551"} << QString();
    // The missing port is filled in from the configuration's own local port, here 14550.
    QTest::newRow("address without port takes the local port")
        << "10.0.0.6" << QStringList{"10.0.0.6:14550"} << QString();
    // The empty text before the first colon is taken as the host and 1 as the port. An IPv6
    // address goes in through the two-argument addHost() instead, as
    // addingTheSameTargetTwiceKeepsOne() shows.
    QTest::newRow("bare IPv6 text splits at its colons")
        << "::1" << QStringList() << "UDP: Could not resolve host: \"\" port: 1";
    // 70000 does not fit into 16 bits; cut down it would become 70000 - 65536 = 4464, so the entry
    // is refused as a whole.
    QTest::newRow("port out of range")
        << "10.0.0.7:70000" << QStringList() << "UDP: Could not resolve host: \"10.0.0.7:70000\"";
}

void UDPConfigurationTest::addHost()
{
    QFETCH(QString, host);
    QFETCH(QStringList, hostList);
    QFETCH(QString, warning);
    UDPConfiguration config(QStringLiteral("hosts"));
    QSignalSpy hostListSpy(&config, &UDPConfiguration::hostListChanged);

    if (!warning.isEmpty()) {
        // This has to come before the call that warns. It also makes the warning compulsory: the
        // test fails if the text does not appear.
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    }
    config.addHost(host);

    QCOMPARE(config.hostList(), hostList);
    // Numeric addresses need no lookup, so list and signal can be checked right after the call. A
    // refused host must not emit the signal.
    QCOMPARE(hostListSpy.count(), hostList.isEmpty() ? 0 : 1);
}

void UDPConfigurationTest::nameIsLookedUpWithoutBlocking()
{
    UDPConfiguration config(QStringLiteral("named"));
    QSignalSpy hostListSpy(&config, &UDPConfiguration::hostListChanged);

    config.addHost(QStringLiteral("localhost:14552"));

    // Back before the answer: the target follows it.
    QVERIFY(config.hostList().isEmpty());
    // The answer to the lookup arrives through the event loop, which wait() runs; without it the
    // list would stay empty.
    QVERIFY(hostListSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(config.hostList(), QStringList{QStringLiteral("127.0.0.1:14552")});
    QCOMPARE(hostListSpy.count(), 1);
}

void UDPConfigurationTest::addingTheSameTargetTwiceKeepsOne()
{
    UDPConfiguration config(QStringLiteral("twice"));
    config.addHost(QStringLiteral("10.0.0.5:14551"));
    // The spy starts after the first add, so a count of 0 below means that neither repeat, as one
    // string or as address and port, was announced as a change.
    QSignalSpy hostListSpy(&config, &UDPConfiguration::hostListChanged);
    config.addHost(QStringLiteral("10.0.0.5:14551"));
    config.addHost(QStringLiteral("10.0.0.5"), 14551);

    QCOMPARE(config.hostList(), QStringList{QStringLiteral("10.0.0.5:14551")});
    QCOMPARE(hostListSpy.count(), 0);
    // The two-argument form takes the IPv6 loopback text as it is.
    config.addHost(QStringLiteral("::1"), 14552);
    QCOMPARE(config.targetHosts().last().address, QHostAddress(QHostAddress::LocalHostIPv6));
}

void UDPConfigurationTest::removeHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("host and port") << "10.0.0.5:14551" << QStringList{"10.0.0.6:14552"};
    QTest::newRow("bare host") << "10.0.0.5" << QStringList{"10.0.0.5:14551", "10.0.0.6:14552"};
    QTest::newRow("other port") << "10.0.0.5:9" << QStringList{"10.0.0.5:14551", "10.0.0.6:14552"};
}

void UDPConfigurationTest::removeHost()
{
    QFETCH(QString, host);
    QFETCH(QStringList, remaining);
    UDPConfiguration config(QStringLiteral("remove"));
    config.addHost(QStringLiteral("10.0.0.5:14551"));
    config.addHost(QStringLiteral("10.0.0.6:14552"));
    QSignalSpy hostListSpy(&config, &UDPConfiguration::hostListChanged);

    // Two remaining entries mean that nothing was removed, which is when the warning is due.
    if (remaining.count() == 2) {
        QTest::ignoreMessage(QtWarningMsg,
                             QStringLiteral("UDP: Could not remove unknown host: \"%1\"").arg(host).toUtf8().constData());
    }
    config.removeHost(host);

    QCOMPARE(config.hostList(), remaining);
    // The signal comes once per call even if the host was unknown and the list is unchanged,
    // unlike addHost(), which stays silent for a refused or repeated target.
    QCOMPARE(hostListSpy.count(), 1);
}

void UDPConfigurationTest::saveAndLoadRoundTrip()
{
    UDPConfiguration saved(QStringLiteral("saved"));
    saved.setLocalPort(14580);
    saved.addHost(QStringLiteral("10.0.0.5:14581"));
    saved.addHost(QStringLiteral("10.0.0.6:14582"));
    QSettings settings;
    saved.saveSettings(settings, QStringLiteral("UDPRoundTrip"));
    QCOMPARE(settings.value(QStringLiteral("UDPRoundTrip/hostCount")).toInt(), 2);
    // Address and port are stored under separate keys numbered from 0, so host1 is the second
    // target without its port 14582.
    QCOMPARE(settings.value(QStringLiteral("UDPRoundTrip/host1")).toString(), QStringLiteral("10.0.0.6"));

    UDPConfiguration loaded(QStringLiteral("loaded"));
    // This target must be gone afterwards: loading replaces the list and does not add to it.
    loaded.addHost(QStringLiteral("10.0.0.9:1"));
    loaded.loadSettings(settings, QStringLiteral("UDPRoundTrip"));
    QCOMPARE(loaded.localPort(), quint16(14580));
    QCOMPARE(loaded.hostList(), saved.hostList());
}

void UDPConfigurationTest::loadSkipsHostWithoutPort()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("UDPPartial"));
    settings.setValue(QStringLiteral("hostCount"), 2);
    settings.setValue(QStringLiteral("host0"), QStringLiteral("10.0.0.5"));
    settings.setValue(QStringLiteral("port0"), 14591);
    // There is no port1 to go with host1, so only entry 0 is complete although hostCount says 2.
    settings.setValue(QStringLiteral("host1"), QStringLiteral("10.0.0.6"));
    settings.endGroup();
    _settings()->udpListenPort()->setRawValue(14590);

    UDPConfiguration loaded(QStringLiteral("partial"));
    loaded.loadSettings(settings, QStringLiteral("UDPPartial"));

    QCOMPARE(loaded.hostList(), QStringList{QStringLiteral("10.0.0.5:14591")});
    // Without "port" the listening port setting applies.
    QCOMPARE(loaded.localPort(), quint16(14590));
}

void UDPConfigurationTest::loadRefusesPortOutOfRange_data()
{
    QTest::addColumn<QVariant>("localPort");
    QTest::addColumn<QVariant>("targetPort");
    QTest::addColumn<quint16>("loadedLocalPort");
    QTest::addColumn<QStringList>("loadedHosts");
    // Number of warnings expected, one for each refused value, with local and target port counted
    // separately.
    QTest::addColumn<int>("refusals");

    const QStringList target{QStringLiteral("10.0.0.5:14591")};
    QTest::newRow("in range") << QVariant(14592) << QVariant(14591) << quint16(14592) << target << 0;
    // 0 is accepted for listening only; the "target 0" row has it refused as a destination.
    QTest::newRow("listening on 0: the system picks") << QVariant(0) << QVariant(14591) << quint16(0) << target
                                                      << 0;
    // 65536 + 14591 = 80127 would wrap to 14591, the valid port of the first row, and so go
    // unnoticed if it were cut to 16 bits. A refused local port leaves the 14590 from the
    // settings; a refused target port drops the target.
    QTest::newRow("past 65535 is not wrapped") << QVariant(70000) << QVariant(65536 + 14591) << quint16(14590)
                                               << QStringList() << 2;
    QTest::newRow("negative") << QVariant(-1) << QVariant(-14591) << quint16(14590) << QStringList() << 2;
    QTest::newRow("target 0") << QVariant(14592) << QVariant(0) << quint16(14592) << QStringList() << 1;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << QVariant(QStringLiteral("y")) << quint16(14590)
                                  << QStringList() << 2;
}

void UDPConfigurationTest::loadRefusesPortOutOfRange()
{
    QFETCH(QVariant, localPort);
    QFETCH(QVariant, targetPort);
    QFETCH(quint16, loadedLocalPort);
    QFETCH(QStringList, loadedHosts);
    QFETCH(int, refusals);

    QSettings settings;
    settings.beginGroup(QStringLiteral("UDPRange"));
    settings.setValue(QStringLiteral("port"), localPort);
    settings.setValue(QStringLiteral("hostCount"), 1);
    settings.setValue(QStringLiteral("host0"), QStringLiteral("10.0.0.5"));
    settings.setValue(QStringLiteral("port0"), targetPort);
    settings.endGroup();
    _settings()->udpListenPort()->setRawValue(14590);

    UDPConfiguration loaded(QStringLiteral("range"));
    // Each ignoreMessage() call accounts for one message, hence the loop. The optional 0 in the
    // pattern covers both keys, port and port0, and [01] covers the lowest value allowed, 0 for
    // listening and 1 for a target.
    for (int i = 0; i < refusals; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Setting UDPRange/port0? holds .* "
                                                                             "not a port from [01] to 65535 - refused$")));
    }
    loaded.loadSettings(settings, QStringLiteral("UDPRange"));

    QCOMPARE(loaded.localPort(), loadedLocalPort);
    QCOMPARE(loaded.hostList(), loadedHosts);
}

void UDPConfigurationTest::copyFromAnotherKindKeepsOwnSettings()
{
    UDPConfiguration config(QStringLiteral("udp"));
    config.setLocalPort(14595);
    config.addHost(QStringLiteral("10.0.0.5:14596"));
    TCPConfiguration tcp(QStringLiteral("tcp"));
    tcp.setAutoConnect(true);

    // The kinds differ, so copyFrom() warns, yet it still takes over the name and the auto-connect
    // flag. Only the UDP port and targets keep their values.
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    config.copyFrom(&tcp);

    QCOMPARE(config.name(), QStringLiteral("tcp"));
    QVERIFY(config.isAutoConnect());
    QCOMPARE(config.localPort(), quint16(14595));
    QCOMPARE(config.hostList(), QStringList{QStringLiteral("10.0.0.5:14596")});
}

// The class is declared in a .cpp file, so the moc output included below has to supply its
// Q_OBJECT code.
TAV_REGISTER_APP_TEST(UDPConfigurationTest)
#include "UDPConfigurationTest.moc"
