/*
 * Creates the follow controller from a snippet of QML and reads its settings as facts through the
 * property system. One test compares value, units, decimals and limits with the expected defaults,
 * the other changes the distance and looks for it in a second controller. The settings outlast the
 * controllers, so the changed distance is put back to its default at the end.
 */
#include "APMFollowComponentController.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "TavTestApplication.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// The ArduPilot follow page's controller as QML makes it: three settings
// every vehicle shares, kept in the settings file.
class APMFollowComponentControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settingsStartAtTheirDefaults_data();
    void settingsStartAtTheirDefaults();
    void changedSettingOutlivesTheController();

private:
    std::unique_ptr<QObject> _createController();

    QQmlEngine _engine;
};

// The import in _createController resolves only once the type is registered, so this has to happen
// before the first controller is created.
void APMFollowComponentControllerTest::initTestCase()
{
    // The ArduPilot plugin registers the controller in the running system.
    qmlRegisterType<APMFollowComponentController>("Tavrion.Controllers", 1, 0, "APMFollowComponentController");
}

std::unique_ptr<QObject> APMFollowComponentControllerTest::_createController()
{
    QQmlComponent component(&_engine);
    // The newline matters: QML needs the import on a statement of its own before the object. The
    // empty URL is enough as the snippet refers to no other file.
    component.setData("import Tavrion.Controllers 1.0\nAPMFollowComponentController {}", QUrl());
    std::unique_ptr<QObject> controller(component.create());
    if (!controller) {
        qWarning() << component.errors();
    }
    return controller;
}

void APMFollowComponentControllerTest::settingsStartAtTheirDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("units");
    // An invalid QVariant means that the row makes no claim about an upper limit, and the
    // comparison is then left out.
    QTest::addColumn<QVariant>("max");

    QTest::newRow("angle") << "angle" << 45.0 << "deg" << QVariant(360.0);
    QTest::newRow("distance") << "distance" << 5.0 << "m" << QVariant();
    QTest::newRow("height") << "height" << 5.0 << "m" << QVariant();
}

void APMFollowComponentControllerTest::settingsStartAtTheirDefaults()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(QString, units);
    QFETCH(QVariant, max);

    const std::unique_ptr<QObject> controller = _createController();
    QVERIFY(controller);
    auto* fact = controller->property(qPrintable(name)).value<Fact*>();
    QVERIFY(fact);
    QCOMPARE(fact->rawValue().toDouble(), value);
    QCOMPARE(fact->cookedUnits(), units);
    QCOMPARE(fact->decimalPlaces(), 1);
    QCOMPARE(fact->rawMin().toDouble(), 0.0);
    if (max.isValid()) {
        QCOMPARE(fact->rawMax().toDouble(), max.toDouble());
    }
    QVERIFY(!controller->property("roverFirmware").toBool());
}

void APMFollowComponentControllerTest::changedSettingOutlivesTheController()
{
    std::unique_ptr<QObject> controller = _createController();
    QVERIFY(controller);
    controller->property("distance").value<Fact*>()->setRawValue(12.5);
    // The first controller is gone before the second is made, so 12.5 can only come from what is
    // stored outside them.
    controller.reset();

    controller = _createController();
    QVERIFY(controller);
    QCOMPARE(controller->property("distance").value<Fact*>()->rawValue().toDouble(), 12.5);
    // 5.0 is the default expected by the distance row above.
    controller->property("distance").value<Fact*>()->setRawValue(5.0);
}

TAV_REGISTER_APP_TEST(APMFollowComponentControllerTest)
#include "APMFollowComponentControllerTest.moc"
