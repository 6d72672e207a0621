/*
 * Plugs virtual joysticks in and out and checks which names the joystick manager lists, which
 * joystick it makes active and which name it stores for the next choice. _plug() and _unplug()
 * create and destroy devices held in _devices, and the manager notices them when it rescans, so
 * the tests wait for its list or active name to change before they look at the rest. The manager
 * belongs to the application and outlives each test, so cleanup() unplugs everything and waits
 * until the manager is empty again.
 */
#include "JoystickManager.h"

#include "Joystick.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VirtualJoystick.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

JoystickManager* joystickManager()
{
    return tavApp()->toolbox()->joystickManager();
}

// Gives an invalid QVariant when no name is stored, which noDeviceLeavesNothingActive() compares
// against QVariant().
QVariant storedActiveName()
{
    QSettings settings;
    settings.beginGroup(JoystickManager::settingsGroup);
    return settings.value(JoystickManager::activeJoystickKey);
}

void storeActiveName(const QString& name)
{
    QSettings settings;
    settings.beginGroup(JoystickManager::settingsGroup);
    settings.setValue(JoystickManager::activeJoystickKey, name);
}

VirtualJoystick::Description stick(const QString& name)
{
    VirtualJoystick::Description description;
    description.name = name;
    return description;
}

} // namespace

// The toolbox's joystick manager over SDL's virtual joysticks, plugged in
// and out while it rescans.
class JoystickManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noDeviceLeavesNothingActive();
    void firstDeviceBecomesActiveAndIsStored();
    void firstNameWinsWithoutAStoredName();
    void storedNameGoneIsReplaced();
    void storedNameIsChosen();
    void unpluggingTheActiveFallsBack();
    void replugUnderTheSameNameReplacesTheObject();
    void rescanOfTheSameDevicesChangesNothing();
    void unknownNameIsRejected();
    void writingTheActiveJoystickAgainIsSilent();

private:
    void _plug(const QString& name);
    void _unplug(const QString& name);

    // Owns the plugged-in devices under their names; destroying an entry is what unplugs it.
    // Erasing one moves the later entries, but the devices stay where they are behind their
    // unique_ptr.
    std::vector<std::pair<QString, std::unique_ptr<VirtualJoystick>>> _devices;
};

void JoystickManagerTest::initTestCase()
{
    QSettings().remove(JoystickManager::settingsGroup);
    joystickManager()->init();
    // The tests compare complete lists of names, so a joystick already attached to the machine
    // would upset them; this stops the run early in that case.
    QVERIFY(joystickManager()->joystickNames().isEmpty());
}

void JoystickManagerTest::init()
{
    QSettings().remove(JoystickManager::settingsGroup);
    QSettings().remove(Joystick::settingsGroup);
}

void JoystickManagerTest::cleanup()
{
    _devices.clear();
    // Destroying the devices does not empty the manager at once; that takes a rescan. Without the
    // wait the next test would start with names left over from this one.
    QTRY_VERIFY_WITH_TIMEOUT(joystickManager()->joystickNames().isEmpty(), TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->activeJoystick(), nullptr);
}

void JoystickManagerTest::_plug(const QString& name)
{
    _devices.emplace_back(name, std::make_unique<VirtualJoystick>(stick(name)));
    QVERIFY(_devices.back().second->isAttached());
}

void JoystickManagerTest::_unplug(const QString& name)
{
    const auto it = std::find_if(_devices.begin(), _devices.end(),
                                 [&name](const auto& device) { return device.first == name; });
    // On an unknown name QVERIFY returns here, so erase() is not called with end(). It leaves only
    // this helper, and the calling test carries on.
    QVERIFY(it != _devices.end());
    _devices.erase(it);
}

void JoystickManagerTest::noDeviceLeavesNothingActive()
{
    // A rescan with nothing plugged in.
    QSignalSpy availableSpy(joystickManager(), &JoystickManager::availableJoysticksChanged);
    joystickManager()->init();
    // Calling init() again runs a rescan on the spot, and that announces the list once even though
    // nothing was found.
    QCOMPARE(availableSpy.count(), 1);
    QCOMPARE(joystickManager()->activeJoystick(), nullptr);
    QCOMPARE(joystickManager()->activeJoystickName(), QString());
    QVERIFY(joystickManager()->joysticks().isEmpty());
    QCOMPARE(storedActiveName(), QVariant());
}

void JoystickManagerTest::firstDeviceBecomesActiveAndIsStored()
{
    QSignalSpy activeSpy(joystickManager(), &JoystickManager::activeJoystickNameChanged);
    _plug(QStringLiteral("Solo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames(), QStringList{QStringLiteral("Solo")},
                              TavTestWaits::arrivalMs);
    // No events run between the wait above and these checks, so the active joystick and the stored
    // name must be settled by the time the list shows the device.
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Solo"));
    QCOMPARE(joystickManager()->activeJoystick()->name(), QStringLiteral("Solo"));
    QCOMPARE(activeSpy.count(), 1);
    QCOMPARE(storedActiveName(), QVariant(QStringLiteral("Solo")));
}

void JoystickManagerTest::firstNameWinsWithoutAStoredName()
{
    // Both arrive before the next rescan.
    _plug(QStringLiteral("Zulu"));
    // Plugged in after Zulu, yet expected to be active: the order of names decides, not the order
    // of arrival.
    _plug(QStringLiteral("Alpha"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames(),
                              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zulu")}), TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Alpha"));
    QCOMPARE(joystickManager()->joysticks().size(), 2);
}

void JoystickManagerTest::storedNameGoneIsReplaced()
{
    storeActiveName(QStringLiteral("Gone"));
    _plug(QStringLiteral("Kilo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->activeJoystickName(), QStringLiteral("Kilo"), TavTestWaits::arrivalMs);
    QCOMPARE(storedActiveName(), QVariant(QStringLiteral("Kilo")));
}

void JoystickManagerTest::storedNameIsChosen()
{
    // Alpha sorts first, so only the stored name can make Yankee active. Both are plugged in
    // before waiting, since a rescan that saw Alpha alone would make it active and overwrite the
    // stored name, as storedNameGoneIsReplaced() shows.
    storeActiveName(QStringLiteral("Yankee"));
    _plug(QStringLiteral("Alpha"));
    _plug(QStringLiteral("Yankee"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames().size(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Yankee"));
}

void JoystickManagerTest::unpluggingTheActiveFallsBack()
{
    _plug(QStringLiteral("Alpha"));
    _plug(QStringLiteral("Bravo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames().size(), 2, TavTestWaits::arrivalMs);
    QVERIFY(joystickManager()->setActiveJoystickName(QStringLiteral("Bravo")));
    QCOMPARE(storedActiveName(), QVariant(QStringLiteral("Bravo")));
    // A QPointer turns null when its object is destroyed, which makes the release of the old
    // joystick visible without touching a dangling pointer.
    QPointer<Joystick> bravo = joystickManager()->activeJoystick();

    _unplug(QStringLiteral("Bravo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames(), QStringList{QStringLiteral("Alpha")},
                              TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Alpha"));
    QCOMPARE(storedActiveName(), QVariant(QStringLiteral("Alpha")));
    // The object of the device that went away is released.
    QTRY_VERIFY_WITH_TIMEOUT(bravo.isNull(), TavTestWaits::arrivalMs);

    // Alpha became the stored choice when Bravo went away, so Bravo's return must not take the
    // active place back.
    _plug(QStringLiteral("Bravo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->joystickNames().size(), 2, TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Alpha"));
}

void JoystickManagerTest::replugUnderTheSameNameReplacesTheObject()
{
    _plug(QStringLiteral("Echo"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->activeJoystickName(), QStringLiteral("Echo"), TavTestWaits::arrivalMs);
    QPointer<Joystick> first = joystickManager()->activeJoystick();

    // Out and in again between two rescans: the same name, another device.
    _unplug(QStringLiteral("Echo"));
    _plug(QStringLiteral("Echo"));
    // The list reads "Echo" before and after the swap and cannot show that the rescan has
    // happened; the end of the first object can.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), TavTestWaits::arrivalMs);
    QCOMPARE(joystickManager()->joystickNames(), QStringList{QStringLiteral("Echo")});
    QVERIFY(joystickManager()->activeJoystick());
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Echo"));
}

void JoystickManagerTest::rescanOfTheSameDevicesChangesNothing()
{
    _plug(QStringLiteral("Lima"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->activeJoystickName(), QStringLiteral("Lima"), TavTestWaits::arrivalMs);
    Joystick* active = joystickManager()->activeJoystick();
    QSignalSpy availableSpy(joystickManager(), &JoystickManager::availableJoysticksChanged);
    QSignalSpy activeSpy(joystickManager(), &JoystickManager::activeJoystickChanged);
    joystickManager()->init();
    QCOMPARE(availableSpy.count(), 1);
    // The list is announced again but the active joystick is not, and the pointer check below
    // shows that the same object was kept.
    QCOMPARE(activeSpy.count(), 0);
    QCOMPARE(joystickManager()->activeJoystick(), active);
}

void JoystickManagerTest::unknownNameIsRejected()
{
    _plug(QStringLiteral("Mike"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->activeJoystickName(), QStringLiteral("Mike"), TavTestWaits::arrivalMs);
    QSignalSpy activeSpy(joystickManager(), &JoystickManager::activeJoystickChanged);
    // Has to come before the call that logs the warning. The text must match exactly, and Qt Test
    // fails the test if the message never appears.
    QTest::ignoreMessage(QtWarningMsg, "Set active not in map \"Nope\"");
    QVERIFY(!joystickManager()->setActiveJoystickName(QStringLiteral("Nope")));
    QCOMPARE(joystickManager()->activeJoystickName(), QStringLiteral("Mike"));
    QCOMPARE(activeSpy.count(), 0);
}

void JoystickManagerTest::writingTheActiveJoystickAgainIsSilent()
{
    _plug(QStringLiteral("November"));
    QTRY_COMPARE_WITH_TIMEOUT(joystickManager()->activeJoystickName(), QStringLiteral("November"),
                              TavTestWaits::arrivalMs);
    QSignalSpy activeSpy(joystickManager(), &JoystickManager::activeJoystickChanged);
    // Goes through the property system, where setProperty() returns true only for a declared
    // property that accepts the value. Writing the current joystick back must succeed and yet emit
    // nothing.
    QVERIFY(joystickManager()->setProperty("activeJoystick",
                                           QVariant::fromValue(joystickManager()->activeJoystick())));
    QCOMPARE(activeSpy.count(), 0);
}

#include "JoystickManagerTest.moc"

TAV_REGISTER_APP_TEST(JoystickManagerTest)
