#include "SensorsComponentController.h"

#include "CommTestHelpers.h"
#include "FirmwarePluginManager.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <memory>

namespace {

// A sensors page in miniature: it assigns one of the ten items.
const QByteArray sensorsPage = R"(
import QtQuick 2.15
import Tavrion.Controllers 1.0
Item {
    property alias controller: controller
    Text { id: helpText }
    SensorsComponentController {
        id: controller
        orientationCalAreaHelpText: helpText
    }
}
)";

const QStringList itemNames = {"statusLog", "progressBar", "compassButton", "gyroButton", "accelButton",
    "airspeedButton", "levelButton", "cancelButton", "setOrientationsButton"};

} // namespace

// The PX4 sensor page's controller as QML makes it.
class SensorsComponentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startsClearedAndBoundToOfflineVehicle();
    void bindsActiveVehicle();
    void reportsFailedParameterReset();

private:
    // The page's controller; null (with the errors logged) when QML failed.
    QObject* _createPage();

    QQmlEngine _engine;
    std::unique_ptr<QObject> _page;
};

void SensorsComponentControllerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    // The PX4 plugin registers the controller when the first PX4 vehicle asks for it.
    tavApp()->toolbox()->firmwarePluginManager()->firmwarePluginForAutopilot(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR);
}

void SensorsComponentControllerTest::cleanup()
{
    _page.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

QObject* SensorsComponentControllerTest::_createPage()
{
    QQmlComponent component(&_engine);
    component.setData(sensorsPage, QUrl());
    _page.reset(component.create());
    if (!_page) {
        qWarning() << component.errors();
        return nullptr;
    }
    return _page->property("controller").value<QObject*>();
}

void SensorsComponentControllerTest::startsClearedAndBoundToOfflineVehicle()
{
    QObject* controller = _createPage();
    QVERIFY(controller);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(),
        tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle());
    for (const QString& name : itemNames) {
        QVERIFY2(!controller->property(qPrintable(name)).value<QQuickItem*>(), qPrintable(name));
    }
    QVERIFY(controller->property("orientationCalAreaHelpText").value<QQuickItem*>());
    const QMetaObject* metaObject = controller->metaObject();
    int flags = 0;
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        if (property.type() == QVariant::Bool) {
            QVERIFY2(!property.read(controller).toBool(), property.name());
            ++flags;
        }
    }
    // showOrientationCalArea, 24 orientation flags, waitingForCancel.
    QCOMPARE(flags, 26);
}

void SensorsComponentControllerTest::bindsActiveVehicle()
{
    const SharedLinkInterfacePtr link = CommTestHelpers::openUdpLink(QStringLiteral("sensors"));
    QVERIFY(link);
    Vehicle* vehicle = VehicleTestHelpers::createVehicle(link.get(), 9);
    QVERIFY(vehicle);
    QTRY_COMPARE(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), vehicle);

    QObject* controller = _createPage();
    QVERIFY(controller);

    QCOMPARE(controller->property("vehicle").value<Vehicle*>(), vehicle);
}

void SensorsComponentControllerTest::reportsFailedParameterReset()
{
    QObject* controller = _createPage();
    QVERIFY(controller);
    Vehicle* vehicle = controller->property("vehicle").value<Vehicle*>();
    tavApp()->showAppMessage(QStringLiteral("marker"));

    emit vehicle->sensorsParametersResetAck(false);

    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("Reset failed"));
}

TAV_REGISTER_APP_TEST(SensorsComponentControllerTest)
#include "SensorsComponentControllerTest.moc"
