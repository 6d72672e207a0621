#include "APMAirframeComponentController.h"

#include "LogCapture.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// The ArduPilot frame page's controller as QML makes it.
class APMAirframeComponentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void offlineVehicleWithoutFrameParametersOffersNothing();

private:
    QObject* _createController();

    QQmlEngine _engine;
    std::unique_ptr<QObject> _controller;
};

void APMAirframeComponentControllerTest::initTestCase()
{
    // The ArduPilot plugin registers the controller in the running system.
    qmlRegisterType<APMAirframeComponentController>("Tavrion.Controllers", 1, 0, "APMAirframeComponentController");
}

void APMAirframeComponentControllerTest::cleanup()
{
    _controller.reset();
}

QObject* APMAirframeComponentControllerTest::_createController()
{
    QQmlComponent component(&_engine);
    component.setData("import Tavrion.Controllers 1.0\nAPMAirframeComponentController {}", QUrl());
    _controller.reset(component.create());
    if (!_controller) {
        qWarning() << component.errors();
    }
    return _controller.get();
}

void APMAirframeComponentControllerTest::offlineVehicleWithoutFrameParametersOffersNothing()
{
    LogCapture log;

    QObject* controller = _createController();

    QVERIFY(controller);
    QCOMPARE(controller->property("vehicle").value<Vehicle*>(),
        tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle());
    auto model = controller->property("frameClassModel").value<QmlObjectListModel*>();
    QVERIFY(model);
    QCOMPARE(model->parent(), controller);
    QCOMPARE(model->count(), 0);
    // The page only opens for vehicles with FRAME_CLASS; its absence is no fault.
    QVERIFY(log.lines(QtWarningMsg, QStringLiteral("Missing parameter")).isEmpty());
}

TAV_REGISTER_APP_TEST(APMAirframeComponentControllerTest)
#include "APMAirframeComponentControllerTest.moc"
