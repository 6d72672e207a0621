/*
 * Exercises the application's link manager from the outside: saving, loading and editing link
 * configurations, opening and closing links with their MAVLink channels, timed automatic
 * connections, serial port scans and the suspension of connections. Nearly all tests drive the one
 * manager that the booted application owns, and so share its lists, the default QSettings store
 * and the main window's message dialog. The boot happens once at the start, and cleanup() after
 * each test closes the links and configurations, so a test can count entries from zero. Results
 * are read back through the manager's getters, the stored settings, signal spies and the dialog's
 * text.
 */
#include "CommTestHelpers.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "AppSettings.h"
#include "AutoConnectSettings.h"
#include "Fact.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "NextStartSettings.h"
#include "SerialConfiguration.h"
#include "SettingsManager.h"
#include "TavTestWaits.h"
#include "TCPConfiguration.h"
#include "TavApplication.h"
#include "TavSerialPortInfo.h"
#include "TavSettingsWriteCheck.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QMap>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

using namespace CommTestHelpers;

namespace {

// The automatic-connection pass makes the forwarding link.
constexpr int fastAutoConnectPassMs = 10;

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, apart from names it
// treats specially: initTestCase() and cleanup() are hooks, and a slot ending in _data supplies
// the rows for the slot without that ending. Helpers must stay outside the slots section, or they
// could be taken for tests.
class LinkManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void savesOnlyLastingConfigurationsDensely();
    void savingOnlyDynamicConfigurationsWritesZeroCount();
    void linkAddedOnAFullDiskIsToldAndSavedWithRoom();
    void loadsBackWhatWasSaved();
    void loadSkipsBadEntriesAndKeepsTheRest();
    void editingWorksOnACopy();
    void nullArgumentsAreRefused();
    void createConfigurationKnowsOnlyLinkKinds_data();
    void createConfigurationKnowsOnlyLinkKinds();
    void removeConfigurationClosesItsLink();
    void firstLinkGetsChannelOneAndFreedChannelsComeBack();
    void sixteenthLinkFailsAndOthersKeepWorking();
    void connectingTwiceOpensASecondLink();
    void startAutoConnectedLinksOpensOnlyThose();
    void supportForwardingLinkIsAddedOnEveryCall();
    void forwardingLinkFollowsTheSetting_data();
    void forwardingLinkFollowsTheSetting();
    void automaticLinkOnATakenPortReportsOncePerStreak();
    void serialPortListsAreScannedOnFirstReadAndForSerialEditing();
    void serialPortDescriptionsFollowThePortOrder();
    void connectionSuspensionIsHeldPerOwner_data();
    void connectionSuspensionIsHeldPerOwner();

private:
    static int _savedCount();
    static QString _savedName(int index);
    QObject* _messageDialog() const;
};

// Runs once before the first test. If the check fails here, Qt Test runs none of the test
// functions, which is wanted, as they need the booted toolbox and the main window.
void LinkManagerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Runs after each test function and after each data row, also when a check failed and the test
// returned early. Tests therefore leave their settings, lister and links to this function instead
// of restoring them at their own end.
void LinkManagerTest::cleanup()
{
    // Both switches go off before the links are closed, since an automatic pass that still found
    // one of them on could open a link which the next test would then count.
    tavApp()->toolbox()->settingsManager()->appSettings()->forwardMavlink()->setRawValue(false);
    tavApp()->toolbox()->settingsManager()->autoConnectSettings()->autoConnectUDP()->setRawValue(false);
    // Drops the lister a test has installed. One of them captures a counter on its test's stack by
    // reference, so it must not be called once that test is over.
    TavSerialPortInfo::setPortLister({});
    // Undoes the fast interval some tests set, so that passes don't run in the middle of tests
    // that don't expect them.
    linkManager()->setAutoConnectInterval(TavTestApplication::autoConnectPassOffMs);
    QVERIFY(closeAllLinksAndConfigurations());
}

// The default of -1 tells a missing count from a stored 0. QSettings objects on the same store
// share their values within a process, so a fresh object sees what the manager has just written,
// even before it reaches the disk.
int LinkManagerTest::_savedCount()
{
    return QSettings().value(QStringLiteral("LinkConfigurations/count"), -1).toInt();
}

// Saved entries are numbered from 0, so index 1 reads LinkConfigurations/Link1/name. A missing
// entry gives an empty string.
QString LinkManagerTest::_savedName(int index)
{
    return QSettings().value(QStringLiteral("LinkConfigurations/Link%1/name").arg(index)).toString();
}

// Looks the dialog up by its object name below the first QML root object. This needs the boot done
// in initTestCase(), as first() must not be called on an empty list. The result is null if no such
// child exists.
QObject* LinkManagerTest::_messageDialog() const
{
    return tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QStringLiteral("messageDialog"));
}

// The dynamic configuration comes first in the list on purpose. The numbers in the settings must
// count saved entries and not list positions: B is second of three in the list but has to be
// stored as Link0, and C as Link1, with no gap left for A.
void LinkManagerTest::savesOnlyLastingConfigurationsDensely()
{
    auto* a = new UDPConfiguration(QStringLiteral("A"));
    a->setDynamic(true);
    // From here on the manager holds the configuration through a shared pointer, so a test may go
    // on using its raw pointer but must not delete it.
    linkManager()->addConfiguration(a);
    linkManager()->addConfiguration(new UDPConfiguration(QStringLiteral("B")));
    // The test makes no save call of its own: ending the creation writes the whole list, including
    // B, which was only added.
    linkManager()->endCreateConfiguration(new TCPConfiguration(QStringLiteral("C")));

    QCOMPARE(_savedCount(), 2);
    QCOMPARE(_savedName(0), QStringLiteral("B"));
    QCOMPARE(_savedName(1), QStringLiteral("C"));
    // Types are stored as numbers, and 2 is TCP, as in the rows of
    // createConfigurationKnowsOnlyLinkKinds_data().
    QCOMPARE(QSettings().value(QStringLiteral("LinkConfigurations/Link1/type")).toInt(), 2);
    QCOMPARE(linkManager()->linkConfigurations()->count(), 3);
}

// A save has to replace the whole saved group. The entry Link5 stands for what a longer list left
// behind and must be gone afterwards, and the count must be written as 0 and not merely be absent,
// which _savedCount() would report as -1.
void LinkManagerTest::savingOnlyDynamicConfigurationsWritesZeroCount()
{
    QSettings().setValue(QStringLiteral("LinkConfigurations/Link5/name"), QStringLiteral("stale"));
    auto* dynamicConfig = new UDPConfiguration(QStringLiteral("dynamic"));
    dynamicConfig->setDynamic(true);
    linkManager()->addConfiguration(dynamicConfig);

    linkManager()->saveLinkConfigurationList();

    QCOMPARE(_savedCount(), 0);
    QVERIFY(!QSettings().contains(QStringLiteral("LinkConfigurations/Link5/name")));
}

// The link list is saved through a settings object of its own, as the
// comm-links page adds a link. A file-size limit stands in for a disk with
// room for half the settings file.
void LinkManagerTest::linkAddedOnAFullDiskIsToldAndSavedWithRoom()
{
    const QString file = QSettings().fileName();
    TavSettingsWriteCheck* check = tavApp()->settingsWriteCheck();
    // Everything pending must be on disk first. The bytes read next are then a complete baseline,
    // and a later difference can come only from the link added below.
    QVERIFY(check->saveNow());
    const QByteArray earlier = fileContents(file);
    const QVariant name(QStringLiteral("Saved once there is room"));
    // Set up before the save that fails, so that its message is among those collected.
    const TavTestApplication::ShownMessages shown;
    {
        // With a settings file of 4000 bytes, for example, the limit is 2000. Rewriting the file
        // with one more link needs more than that, so the write fails with the system's "File too
        // large" text. The limit lasts until the end of this block.
        const FileSizeLimit diskFull(earlier.size() / 2);
        QVERIFY(linkManager()->endCreateConfiguration(new TCPConfiguration(name.toString())));
        QTRY_VERIFY_WITH_TIMEOUT(
            !shown.texts().filter(QStringLiteral("Unable to save settings to %1: File too large").arg(file)).isEmpty(),
            TavTestWaits::arrivalMs);
        // A failed save must leave the previous file whole, byte for byte, and not cut off at the
        // limit.
        QCOMPARE(fileContents(file), earlier);
    }
    // Nothing here asks for another save: once there is room again, the waiting settings have to
    // reach the disk without further action by the user.
    QTRY_VERIFY_WITH_TIMEOUT(check->saved(), TavTestWaits::arrivalMs);
    // Reads the bytes of the file itself, as the shared values in memory would contain the name
    // even if it had never been written.
    QVERIFY(nextStartSettings(fileContents(file)).values().contains(name));
}

// Each option is switched on for just one of the two configurations: automatic connection for UDP,
// high latency for TCP. A loader that ignored an option, or mixed up the entries, would fail one
// of the paired checks below.
void LinkManagerTest::loadsBackWhatWasSaved()
{
    auto* udp = new UDPConfiguration(QStringLiteral("udp"));
    udp->setLocalPort(14560);
    udp->addHost(QStringLiteral("127.0.0.1:14561"));
    udp->setAutoConnect(true);
    auto* tcp = new TCPConfiguration(QStringLiteral("tcp"));
    tcp->setHost(QStringLiteral("127.0.0.1"));
    tcp->setPort(5762);
    tcp->setHighLatency(true);
    linkManager()->endCreateConfiguration(udp);
    linkManager()->endCreateConfiguration(tcp);

    // As at the next start: the saved list comes back into an empty manager.
    QSettings settings;
    settings.beginGroup(QStringLiteral("LinkConfigurations"));
    QVariantMap saved;
    // The entries are copied out first because removing configurations also rewrites the saved
    // list. Inside the group the keys are relative, such as "Link0/name", so the group's name has
    // to be put in front again when they are written back.
    for (const QString& key : settings.allKeys()) {
        saved.insert(key, settings.value(key));
    }
    settings.endGroup();
    QVERIFY(closeAllLinksAndConfigurations());
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        settings.setValue(QStringLiteral("LinkConfigurations/") + it.key(), it.value());
    }

    linkManager()->loadLinkConfigurationList();

    // The loaded list must keep the saved order, with the UDP entry at 0. The count is compared
    // first because a failed comparison returns from the test, which keeps the indexing below
    // within range.
    const QList<SharedLinkConfigurationPtr> loaded = linkManager()->linkConfigs();
    QCOMPARE(loaded.count(), 2);
    // The cast gives null if the loader built another kind of configuration from the stored type,
    // so it is checked before its first use.
    auto* loadedUdp = qobject_cast<UDPConfiguration*>(loaded[0].get());
    QVERIFY(loadedUdp);
    QCOMPARE(loadedUdp->name(), QStringLiteral("udp"));
    QVERIFY(loadedUdp->isAutoConnect());
    QVERIFY(!loadedUdp->isHighLatency());
    QVERIFY(!loadedUdp->isDynamic());
    QCOMPARE(loadedUdp->localPort(), quint16(14560));
    QCOMPARE(loadedUdp->hostList(), QStringList{QStringLiteral("127.0.0.1:14561")});
    auto* loadedTcp = qobject_cast<TCPConfiguration*>(loaded[1].get());
    QVERIFY(loadedTcp);
    QCOMPARE(loadedTcp->name(), QStringLiteral("tcp"));
    QVERIFY(loadedTcp->isHighLatency());
    QVERIFY(!loadedTcp->isAutoConnect());
    QCOMPARE(loadedTcp->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(loadedTcp->port(), quint16(5762));
    QCOMPARE(linkManager()->linkConfigurations()->count(), 2);
    // Loading connects nothing.
    QVERIFY(linkManager()->links().isEmpty());
}

// The four bad entries stand before the good one, so a loader that gave up at the first error
// would never reach Link4. They lack a type, have the unknown type 7, lack a name and have an
// empty name, in that order.
void LinkManagerTest::loadSkipsBadEntriesAndKeepsTheRest()
{
    QSettings settings;
    settings.remove(QStringLiteral("LinkConfigurations"));
    settings.setValue(QStringLiteral("LinkConfigurations/count"), 5);
    settings.setValue(QStringLiteral("LinkConfigurations/Link0/name"), QStringLiteral("no type"));
    settings.setValue(QStringLiteral("LinkConfigurations/Link1/name"), QStringLiteral("bad type"));
    settings.setValue(QStringLiteral("LinkConfigurations/Link1/type"), 7);
    settings.setValue(QStringLiteral("LinkConfigurations/Link2/type"), 2);
    settings.setValue(QStringLiteral("LinkConfigurations/Link3/type"), 2);
    settings.setValue(QStringLiteral("LinkConfigurations/Link3/name"), QString());
    settings.setValue(QStringLiteral("LinkConfigurations/Link4/type"), 2);
    settings.setValue(QStringLiteral("LinkConfigurations/Link4/name"), QStringLiteral("good"));
    settings.sync();

    // These calls are checks as well as filters: Qt Test fails the test if an announced message
    // doesn't arrive with exactly this text. They have to come before the call that logs.
    QTest::ignoreMessage(QtWarningMsg, "Link Configuration \"LinkConfigurations/Link0\" has no type.");
    QTest::ignoreMessage(QtWarningMsg, "Link Configuration \"LinkConfigurations/Link1\" an invalid type:  "
                                       "LinkConfiguration::LinkType(7)");
    QTest::ignoreMessage(QtWarningMsg, "Link Configuration \"LinkConfigurations/Link2\" has no name.");
    QTest::ignoreMessage(QtWarningMsg, "Link Configuration \"LinkConfigurations/Link3\" has an empty name.");
    linkManager()->loadLinkConfigurationList();

    QCOMPARE(linkManager()->linkConfigs().count(), 1);
    QCOMPARE(linkManager()->linkConfigs().first()->name(), QStringLiteral("good"));
}

// Editing hands out a separate object and copies its values back into the original at the end. The
// original keeps its address throughout, so whoever holds a pointer to it sees the new values.
void LinkManagerTest::editingWorksOnACopy()
{
    auto* config = new TCPConfiguration(QStringLiteral("original"));
    linkManager()->endCreateConfiguration(config);
    // The spy is attached after the configuration has been listed, so it counts only what the
    // editing causes.
    QSignalSpy nameSpy(config, &LinkConfiguration::nameChanged);

    auto* copy = qobject_cast<TCPConfiguration*>(linkManager()->startConfigurationEditing(config));
    QVERIFY(copy);
    QVERIFY(copy != config);
    copy->setName(QStringLiteral("edited"));
    copy->setPort(5799);
    // Changes to the copy must not show in the original before the editing is ended.
    QCOMPARE(config->name(), QStringLiteral("original"));

    QVERIFY(linkManager()->endConfigurationEditing(config, copy));
    QCOMPARE(config->name(), QStringLiteral("edited"));
    QCOMPARE(config->port(), quint16(5799));
    // Ending the edit must announce the new name exactly once. The next check shows that it has
    // also saved the list, without a separate call.
    QCOMPARE(nameSpy.count(), 1);
    QCOMPARE(_savedName(0), QStringLiteral("edited"));

    auto* discarded = linkManager()->startConfigurationEditing(config);
    // The guarded pointer turns null when the object is destroyed. No event loop runs before the
    // check, so cancelling must delete the copy at once and not schedule it for later.
    const QPointer<LinkConfiguration> watch(discarded);
    linkManager()->cancelConfigurationEditing(discarded);
    QVERIFY(watch.isNull());
    QCOMPARE(config->name(), QStringLiteral("edited"));
}

// Each announced message covers a single occurrence, so it is repeated before every call that is
// expected to warn.
void LinkManagerTest::nullArgumentsAreRefused()
{
    auto* config = new TCPConfiguration(QStringLiteral("kept"));
    linkManager()->endCreateConfiguration(config);

    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    QCOMPARE(linkManager()->startConfigurationEditing(nullptr), nullptr);
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    // The result is true even though nothing was applied, and likewise for
    // endCreateConfiguration() below. A true result therefore doesn't prove that a configuration
    // was taken over.
    QVERIFY(linkManager()->endConfigurationEditing(config, nullptr));
    QCOMPARE(config->name(), QStringLiteral("kept"));
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    QVERIFY(linkManager()->endCreateConfiguration(nullptr));
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    linkManager()->removeConfiguration(nullptr);
    // Cancelling with null is a plain no-op for this test: no warning is announced for it.
    linkManager()->cancelConfigurationEditing(nullptr);
    QCOMPARE(linkManager()->linkConfigs().count(), 1);
}

// The rows cover the known kinds 0 to 3, then the edges: 4 is the first value past them, 9 lies
// further out and -1 below the range.
void LinkManagerTest::createConfigurationKnowsOnlyLinkKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("created");
    QTest::newRow("serial") << 0 << true;
    QTest::newRow("UDP") << 1 << true;
    QTest::newRow("TCP") << 2 << true;
    QTest::newRow("log replay") << 3 << true;
    QTest::newRow("type count") << 4 << false;
    QTest::newRow("9") << 9 << false;
    QTest::newRow("negative") << -1 << false;
}

void LinkManagerTest::createConfigurationKnowsOnlyLinkKinds()
{
    QFETCH(int, type);
    QFETCH(bool, created);
    // The caller owns what createConfiguration() returns, so a unique pointer frees it. For an
    // unknown type the result is null, and the name and type are then not looked at.
    const std::unique_ptr<LinkConfiguration> config(linkManager()->createConfiguration(type, QStringLiteral("new")));
    QCOMPARE(config != nullptr, created);
    if (config) {
        QCOMPARE(static_cast<int>(config->type()), type);
        QCOMPARE(config->name(), QStringLiteral("new"));
    }
    // New configurations are neither listed nor saved until they are ended.
    QCOMPARE(linkManager()->linkConfigs().count(), 0);
}

// Removing a configuration must do four things together: disconnect its link, drop the link, drop
// the configuration from both lists, and save the shortened list. The test's own shared pointer
// keeps the link object alive, so it can still be asked for its state after the manager has let go
// of it.
void LinkManagerTest::removeConfigurationClosesItsLink()
{
    const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("open one"));
    QVERIFY(link);
    LinkConfiguration* config = link->linkConfiguration().get();
    // Saved explicitly, so that the count is known to be 1 before the removal. The 0 found
    // afterwards is then the work of removeConfiguration().
    linkManager()->saveLinkConfigurationList();
    QCOMPARE(_savedCount(), 1);
    QSignalSpy disconnectedSpy(link.get(), &LinkInterface::disconnected);

    linkManager()->removeConfiguration(config);

    QCOMPARE(disconnectedSpy.count(), 1);
    QVERIFY(!link->isConnected());
    QVERIFY(linkManager()->links().isEmpty());
    QVERIFY(linkManager()->linkConfigs().isEmpty());
    QCOMPARE(linkManager()->linkConfigurations()->count(), 0);
    QCOMPARE(_savedCount(), 0);

    QTest::ignoreMessage(QtWarningMsg, "LinkManager::_removeConfiguration called with unknown config");
    // This one lives on the stack, so the manager must neither keep nor delete a configuration it
    // doesn't know.
    TCPConfiguration stranger(QStringLiteral("stranger"));
    linkManager()->removeConfiguration(&stranger);
}

// Channels are handed out from 1, and a freed one is given out again before higher ones. The
// second link stays open on channel 2, so the third shows the reuse by getting 1 and not 3.
void LinkManagerTest::firstLinkGetsChannelOneAndFreedChannelsComeBack()
{
    const SharedLinkInterfacePtr first = openUdpLink(QStringLiteral("first"));
    const SharedLinkInterfacePtr second = openUdpLink(QStringLiteral("second"));
    QVERIFY(first && second);
    QCOMPARE(first->mavlinkChannel(), uint8_t(1));
    QCOMPARE(second->mavlinkChannel(), uint8_t(2));

    // Leave channel 1 mid-frame and sending MAVLink 2.
    const QByteArray half = heartbeat(1, 1, 0).left(5);
    // Five bytes are fewer than the header of a MAVLink frame, so the parser of channel 1 is left
    // waiting for the rest.
    mavlinkProtocol()->receiveBytes(first.get(), half);
    MAVLinkChannels::clearFlags(mavlink_get_channel_status(1), MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
    first->disconnect();
    QVERIFY(!first->mavlinkChannelIsSet());

    const SharedLinkInterfacePtr third = openUdpLink(QStringLiteral("third"));
    QVERIFY(third);
    QCOMPARE(third->mavlinkChannel(), uint8_t(1));
    // A reused channel must not inherit the state of its former link. Were the parser still in
    // mid-frame, it would take the new link's first bytes for the rest of the old frame, and the
    // cleared flag would have the new link start out sending MAVLink 2.
    const mavlink_status_t* status = mavlink_get_channel_status(1);
    QCOMPARE(status->parse_state, MAVLINK_PARSE_STATE_IDLE);
    QVERIFY(MAVLinkChannels::flags(status) & MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
}

// Fifteen links use up channels 1 to 15. The next one must fail with a message to the user while
// leaving the open links, their channels and their parsing alone.
void LinkManagerTest::sixteenthLinkFailsAndOthersKeepWorking()
{
    QList<SharedLinkInterfacePtr> links;
    for (int i = 0; i < 15; ++i) {
        const SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("link %1").arg(i));
        QVERIFY(link);
        QCOMPARE(link->mavlinkChannel(), uint8_t(i + 1));
        links.append(link);
    }
    QObject* dialog = _messageDialog();
    // Puts a known text into the dialog, so the text compared below must come from the failed
    // connection and not from something shown earlier.
    tavApp()->showAppMessage(QStringLiteral("marker"));

    QTest::ignoreMessage(QtWarningMsg, "allocateMavlinkChannel: all channels reserved!");
    QTest::ignoreMessage(QtWarningMsg, "_allocateMavlinkChannel failed");
    QTest::ignoreMessage(QtWarningMsg, "Link failed to setup mavlink channels");
    auto* config = new UDPConfiguration(QStringLiteral("one too many"));
    // Port 0 lets the system choose a free port, so a clash of ports can't be the reason for the
    // failure.
    config->setLocalPort(0);
    QVERIFY(!linkManager()->createConnectedLink(linkManager()->addConfiguration(config)));

    // A failed attempt must leave no half-made link behind, neither at the configuration nor in
    // the manager's list.
    QCOMPARE(config->link(), nullptr);
    QCOMPARE(linkManager()->links().count(), 15);
    QCOMPARE(dialog->property("text").toString(),
             QStringLiteral("Unable to open link one too many: all MAVLink channels are in use. Close another "
                            "link first."));

    // The others still parse what they receive.
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);
    mavlinkProtocol()->receiveBytes(links.last().get(), heartbeat(9, 1, 0));
    QCOMPARE(heartbeatSpy.count(), 1);

    // The failure took no channel: closing one frees exactly that one.
    links[6]->disconnect();
    // The configuration stayed in the list when its link failed, so it can be tried again. The
    // link at index 6 had channel 6 + 1 = 7, the only free one now, so the retry has to get 7.
    QVERIFY(linkManager()->createConnectedLink(linkManager()->linkConfigs().last()));
    QCOMPARE(config->link()->mavlinkChannel(), uint8_t(7));
}

// An open link doesn't stop a second one from the same configuration. Both stay in the manager's
// list with channels of their own.
void LinkManagerTest::connectingTwiceOpensASecondLink()
{
    const SharedLinkInterfacePtr first = openUdpLink(QStringLiteral("twice"));
    QVERIFY(first);
    LinkConfiguration* config = first->linkConfiguration().get();

    linkManager()->createConnectedLink(config);

    QCOMPARE(linkManager()->links().count(), 2);
    // The configuration points to the link made last, so the first one can no longer be reached
    // through it, only through the list of links or a pointer kept earlier.
    LinkInterface* second = config->link();
    QVERIFY(second != first.get());
    QCOMPARE(second->mavlinkChannel(), uint8_t(2));
    QCOMPARE(first->mavlinkChannel(), uint8_t(1));
}

// Both configurations are listed and differ only in the automatic option, so the single open link
// shows that the option alone decides.
void LinkManagerTest::startAutoConnectedLinksOpensOnlyThose()
{
    auto* automatic = new UDPConfiguration(QStringLiteral("automatic"));
    automatic->setLocalPort(0);
    automatic->setAutoConnect(true);
    auto* manual = new UDPConfiguration(QStringLiteral("manual"));
    manual->setLocalPort(0);
    linkManager()->addConfiguration(automatic);
    linkManager()->addConfiguration(manual);

    linkManager()->startAutoConnectedLinks();

    QCOMPARE(linkManager()->links().count(), 1);
    QVERIFY(automatic->link());
    QVERIFY(!manual->link());
}

void LinkManagerTest::supportForwardingLinkIsAddedOnEveryCall()
{
    // A local address is used, so that forwarding sends nothing to another machine. Both links
    // made below read this same setting.
    tavApp()->toolbox()->settingsManager()->appSettings()->forwardMavlinkAPMSupportHostName()->setRawValue(
        QStringLiteral("127.0.0.1:14599"));
    QSignalSpy enabledSpy(linkManager(), &LinkManager::mavlinkSupportForwardingEnabledChanged);

    // There is no check for an existing link: two calls give two links and two signals. A caller
    // that wants just one has to check before calling.
    linkManager()->createMavlinkForwardingSupportLink();
    linkManager()->createMavlinkForwardingSupportLink();

    QCOMPARE(enabledSpy.count(), 2);
    QVERIFY(linkManager()->mavlinkSupportForwardingEnabled());
    QCOMPARE(linkManager()->links().count(), 2);
    const SharedLinkInterfacePtr support = linkManager()->mavlinkForwardingSupportLink();
    // With several support links open, the getter returns the first in the list.
    QCOMPARE(support, linkManager()->links().first());
    auto* config = qobject_cast<UDPConfiguration*>(support->linkConfiguration().get());
    QVERIFY(config->isDynamic());
    QCOMPARE(config->hostList(), QStringList{QStringLiteral("127.0.0.1:14599")});
    // The support links and the plain forwarding link are looked up separately, so having one kind
    // must not make the other appear to exist.
    QVERIFY(!linkManager()->mavlinkForwardingLink());
}

void LinkManagerTest::forwardingLinkFollowsTheSetting_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("address") << "127.0.0.1:14598";
    // Looked up without blocking the window; the target follows the answer.
    QTest::newRow("host name") << "localhost:14598";
}

void LinkManagerTest::forwardingLinkFollowsTheSetting()
{
    QFETCH(QString, target);
    AppSettings* appSettings = tavApp()->toolbox()->settingsManager()->appSettings();
    appSettings->forwardMavlinkHostName()->setRawValue(target);
    appSettings->forwardMavlink()->setRawValue(true);
    // Shortened last, so that the fast passes find both the target and the switch already set.
    linkManager()->setAutoConnectInterval(fastAutoConnectPassMs);

    // The link is made by a timed pass and not by the setting itself, so the test has to let the
    // event loop run until it shows up.
    QTRY_VERIFY_WITH_TIMEOUT(linkManager()->mavlinkForwardingLink(), TavTestWaits::arrivalMs);
    const SharedLinkInterfacePtr forwarding = linkManager()->mavlinkForwardingLink();
    auto* config = qobject_cast<UDPConfiguration*>(forwarding->linkConfiguration().get());
    QCOMPARE(config->name(), QStringLiteral("MAVLink Forwarding Link"));
    QVERIFY(config->isDynamic());
    // It listens on a port of its own, never on the vehicles' port.
    QCOMPARE(config->localPort(), quint16(0));
    // Waited for as well, since in the host name row the link can exist before the lookup has
    // answered. Both rows must end at the same numeric target.
    QTRY_COMPARE_WITH_TIMEOUT(config->hostList(), QStringList{QStringLiteral("127.0.0.1:14598")},
                              TavTestWaits::arrivalMs);
    // Dynamic: never saved.
    linkManager()->saveLinkConfigurationList();
    QCOMPARE(_savedCount(), 0);
}

void LinkManagerTest::automaticLinkOnATakenPortReportsOncePerStreak()
{
    // Another program holds the listening port without address reuse.
    auto holder = std::make_unique<QUdpSocket>();
    // The system picks a free port, which the test then gives to the manager. Since the address
    // isn't shared, the manager's own attempt to bind that port fails for as long as the holder
    // exists.
    QVERIFY(holder->bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress));
    const quint16 port = holder->localPort();
    AutoConnectSettings* settings = tavApp()->toolbox()->settingsManager()->autoConnectSettings();
    settings->udpListenPort()->setRawValue(port);
    // Sets a known text before the spy is attached, so that this change isn't counted as a message
    // to the user.
    tavApp()->showAppMessage(QString());
    QSignalSpy userMessages(_messageDialog(), SIGNAL(textChanged()));
    int passes = 0;
    // The lister doubles as a counter, because an automatic pass asks for the serial ports. The
    // empty list keeps the passes from finding a serial device to connect.
    TavSerialPortInfo::setPortLister([&passes] {
        ++passes;
        return QList<TavSerialPortInfo>();
    });
    settings->autoConnectUDP()->setRawValue(true);
    linkManager()->setAutoConnectInterval(fastAutoConnectPassMs);

    // Twenty passes find the port taken, yet the user may be told only once. A smaller number
    // would make the single message less telling, as it could simply be the first of many.
    QTRY_VERIFY_WITH_TIMEOUT(passes >= 20, TavTestWaits::arrivalMs);
    QCOMPARE(userMessages.count(), 1);
    QVERIFY(_messageDialog()->property("text").toString().startsWith(QStringLiteral("Error binding UDP port: ")));

    // Released, the port opens on a later pass and the vehicle is heard.
    holder.reset();
    QSignalSpy heartbeatSpy(mavlinkProtocol(), &MAVLinkProtocol::vehicleHeartbeatInfo);
    QUdpSocket vehicle;
    const QByteArray vehicleHeartbeat = heartbeat(42, MAV_COMP_ID_AUTOPILOT1, 0, false, 0, MAV_AUTOPILOT_GENERIC,
                                                  MAV_TYPE_GCS);
    const auto opened = [] {
        const QList<SharedLinkInterfacePtr> links = linkManager()->links();
        return links.size() == 1 && links.first()->isConnected();
    };
    // The datagram must wait until the link is open: UDP doesn't repeat what is sent to an unbound
    // port, and the test sends only one.
    QTRY_VERIFY_WITH_TIMEOUT(opened(), TavTestWaits::arrivalMs);
    vehicle.writeDatagram(vehicleHeartbeat, QHostAddress(QHostAddress::LocalHost), port);
    QVERIFY(heartbeatSpy.wait(TavTestWaits::arrivalMs));
    // The signal's second argument carries the system id, so 42 shows that the heartbeat came from
    // this test's sender.
    QCOMPARE(heartbeatSpy.first().at(1).toInt(), 42);
    // Opening the port at last adds no further message.
    QCOMPARE(userMessages.count(), 1);
}

void LinkManagerTest::serialPortListsAreScannedOnFirstReadAndForSerialEditing()
{
    // The list is shared between the test and the lister. The test can thus change what the system
    // reports between scans, and the lister keeps the list alive for as long as it is installed.
    // The samples cover blanks around a location, which are trimmed, and the Windows device
    // prefix, which is kept in the port but cut from the shown string: \\.\COM12 appears as COM12.
    const auto systemPorts = std::make_shared<QStringList>(QStringList{" /dev/ttyACM0 ", "\\\\.\\COM12"});
    TavSerialPortInfo::setPortLister([systemPorts] {
        QList<TavSerialPortInfo> ports;
        for (const QString& location : *systemPorts) {
            TavSerialPortInfo::Fields fields;
            fields.systemLocation = location;
            ports.append(TavSerialPortInfo(fields));
        }
        return ports;
    });
    // The lists are read as properties by name and compared together, since each port must have
    // its shown string at the same position.
    const auto scannedWith = [](const QStringList& ports, const QStringList& strings) {
        return linkManager()->property("serialPorts").toStringList() == ports &&
               linkManager()->property("serialPortStrings").toStringList() == strings;
    };

    // Creating a serial configuration scans.
    delete linkManager()->createConfiguration(0, QStringLiteral("new serial"));
    QVERIFY(scannedWith({"/dev/ttyACM0", "\\\\.\\COM12"}, {"/dev/ttyACM0", "COM12"}));

    // Reading does not scan again, nor does creating another kind.
    *systemPorts = QStringList{"/dev/ttyUSB3"};
    delete linkManager()->createConfiguration(1, QStringLiteral("new UDP"));
    // The system already reports another port here, so getting the old list proves that neither
    // the reading nor the UDP configuration has scanned.
    QVERIFY(scannedWith({"/dev/ttyACM0", "\\\\.\\COM12"}, {"/dev/ttyACM0", "COM12"}));

    // Editing a serial configuration scans.
    auto* serial = new SerialConfiguration(QStringLiteral("serial"));
    linkManager()->endCreateConfiguration(serial);
    // The scan happens when the editing starts. Cancelling right away just disposes of the copy.
    linkManager()->cancelConfigurationEditing(linkManager()->startConfigurationEditing(serial));
    QVERIFY(scannedWith({"/dev/ttyUSB3"}, {"/dev/ttyUSB3"}));

    const QStringList baudRates = linkManager()->property("serialBaudRates").toStringList();
    QCOMPARE(baudRates, SerialConfiguration::standardBaudRates());
    // Comparing with standardBaudRates() would still pass if that list itself were changed by
    // mistake, so its length and both ends are pinned as well.
    QCOMPARE(baudRates.count(), 15);
    QCOMPARE(baudRates.first(), QStringLiteral("2400"));
    QCOMPARE(baudRates.last(), QStringLiteral("921600"));
}

// Descriptions are matched to ports by position, so a port with nothing to tell needs an empty
// entry. Without it, the third port's text would move up to the second. Description and
// manufacturer are joined by one blank, with no stray blank when only one of them is known.
void LinkManagerTest::serialPortDescriptionsFollowThePortOrder()
{
    TavSerialPortInfo::setPortLister([] {
        TavSerialPortInfo::Fields adapter;
        adapter.systemLocation = QStringLiteral("/dev/ttyUSB0");
        adapter.description = QStringLiteral("CP2102 USB to UART Bridge Controller");
        adapter.manufacturer = QStringLiteral("Silicon Labs");
        TavSerialPortInfo::Fields bare;
        bare.systemLocation = QStringLiteral("/dev/ttyS4");
        TavSerialPortInfo::Fields makerOnly;
        makerOnly.systemLocation = QStringLiteral("/dev/ttyACM1");
        makerOnly.manufacturer = QStringLiteral("FTDI");
        return QList<TavSerialPortInfo>{TavSerialPortInfo(adapter), TavSerialPortInfo(bare),
                                        TavSerialPortInfo(makerOnly)};
    });
    delete linkManager()->createConfiguration(0, QStringLiteral("scan"));

    QCOMPARE(linkManager()->property("serialPorts").toStringList(),
             QStringList({"/dev/ttyUSB0", "/dev/ttyS4", "/dev/ttyACM1"}));
    QCOMPARE(linkManager()->property("serialPortDescriptions").toStringList(),
             QStringList({"CP2102 USB to UART Bridge Controller Silicon Labs", "", "FTDI"}));
}

void LinkManagerTest::connectionSuspensionIsHeldPerOwner_data()
{
    // What the firmware search, a replay and shutdown do to the link
    // manager, in turn; "gone" destroys the owner.
    QTest::addColumn<QStringList>("steps");
    // Whether connections are suspended after each step.
    QTest::addColumn<QList<bool>>("suspended");

    // These names must match the keys of the action map in connectionSuspensionIsHeldPerOwner()
    // letter for letter.
    const QString searchStarts = QStringLiteral("search starts");
    const QString searchEnds = QStringLiteral("search ends");
    const QString searchGone = QStringLiteral("search gone");
    const QString replayPlays = QStringLiteral("replay plays");
    const QString replayPauses = QStringLiteral("replay pauses");
    const QString replayGone = QStringLiteral("replay gone");
    const QString shutdown = QStringLiteral("shutdown");

    // The first four rows go through both starting orders with both ending orders. In each,
    // connections stay suspended until the second owner has ended, so the third value is true and
    // only the last is false.
    QTest::newRow("search, replay, search ends first")
        << QStringList{searchStarts, replayPlays, searchEnds, replayPauses} << QList<bool>{true, true, true, false};
    QTest::newRow("search, replay, replay ends first")
        << QStringList{searchStarts, replayPlays, replayPauses, searchEnds} << QList<bool>{true, true, true, false};
    QTest::newRow("replay, search, replay ends first")
        << QStringList{replayPlays, searchStarts, replayPauses, searchEnds} << QList<bool>{true, true, true, false};
    QTest::newRow("replay, search, search ends first")
        << QStringList{replayPlays, searchStarts, searchEnds, replayPauses} << QList<bool>{true, true, true, false};
    // The hold belongs to the owner and isn't a count of calls: after two plays a single pause
    // releases it.
    QTest::newRow("replay played twice pauses once")
        << QStringList{replayPlays, replayPlays, replayPauses} << QList<bool>{true, true, false};
    // The search holds nothing at either of its ends, so the first leaves connections allowed and
    // the second must not release the replay's hold.
    QTest::newRow("an end without a start ends nothing")
        << QStringList{searchEnds, replayPlays, searchEnds, replayPauses} << QList<bool>{false, true, true, false};
    // An owner that is destroyed without ending loses its hold by itself. After the replay is gone
    // the search still holds, hence true, and the search's end then gives false.
    QTest::newRow("replay gone during a search")
        << QStringList{searchStarts, replayPlays, replayGone, searchEnds} << QList<bool>{true, true, true, false};
    QTest::newRow("search gone during a replay")
        << QStringList{replayPlays, searchStarts, searchGone, replayPauses} << QList<bool>{true, true, true, false};
    // From shutdown on, no end, pause or destruction of an owner allows connections again, so the
    // remaining rows stay true to their last step.
    QTest::newRow("shutdown during search and replay")
        << QStringList{searchStarts, replayPlays, shutdown, replayPauses, searchEnds}
        << QList<bool>{true, true, true, true, true};
    QTest::newRow("owners gone after shutdown")
        << QStringList{replayPlays, searchStarts, shutdown, replayGone, searchGone}
        << QList<bool>{true, true, true, true, true};
    QTest::newRow("replay and search after shutdown")
        << QStringList{shutdown, replayPlays, replayPauses, searchStarts, searchEnds}
        << QList<bool>{true, true, true, true, true};
}

void LinkManagerTest::connectionSuspensionIsHeldPerOwner()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, suspended);

    // A manager of the test's own: shutdown's suspension is for good.
    LinkManager manager(tavApp(), tavApp()->toolbox());
    manager.setToolbox(tavApp()->toolbox());
    manager.setAutoConnectInterval(TavTestApplication::autoConnectPassOffMs);
    // Plain objects will do, because an owner is only a QObject whose identity and lifetime count.
    // They are declared after the manager and so are destroyed before it when the test ends.
    auto search = std::make_unique<QObject>();
    auto replay = std::make_unique<QObject>();
    // The actions capture by reference, so get() is evaluated when a step runs. After a "gone"
    // step it would return null, so a row must not use an owner again once it is gone.
    const QMap<QString, std::function<void()>> actions{
        {QStringLiteral("search starts"),
         [&] {
             manager.setConnectionsSuspended(search.get(),
                                             QStringLiteral("Connect not allowed during Firmware Upgrade."));
         }},
        {QStringLiteral("search ends"), [&] { manager.setConnectionsAllowed(search.get()); }},
        {QStringLiteral("search gone"), [&] { search.reset(); }},
        {QStringLiteral("replay plays"),
         [&] {
             manager.setConnectionsSuspended(replay.get(),
                                             QStringLiteral("Connect not allowed during Flight Data replay."));
         }},
        {QStringLiteral("replay pauses"), [&] { manager.setConnectionsAllowed(replay.get()); }},
        {QStringLiteral("replay gone"), [&] { replay.reset(); }},
        {QStringLiteral("shutdown"), [&] { manager.shutdown(); }},
    };

    // Guards the access by index below: each step needs its expected value.
    QCOMPARE(steps.size(), suspended.size());
    for (int i = 0; i < steps.size(); ++i) {
        // A step name without an entry in the map yields an empty function, and calling that
        // throws. A new step therefore needs an action here as well as a name in the rows.
        actions.value(steps.at(i))();
        // On failure the message lists the steps up to the failing one, for example "search
        // starts, replay plays, search ends".
        QVERIFY2(manager.connectionsSuspended() == suspended.at(i), qPrintable(steps.mid(0, i + 1).join(", ")));
    }
}

// The .moc file has to be included below because the Q_OBJECT class is declared in this source
// file and not in a header.
TAV_REGISTER_APP_TEST(LinkManagerTest)
#include "LinkManagerTest.moc"
