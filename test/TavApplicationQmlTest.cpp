/*
 * Runs small QML documents against an engine and checks what the application has registered for
 * them: types, singletons and enum values. One engine is made before the first test and shared by
 * the tests, while each document gets a component of its own, which also keeps the error text that
 * a check prints or examines. The table of registered types feeds a single test that picks its
 * check by kind: the object can be made, the type can only be named, or an instance is handed out.
 */
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

// The QML vocabulary the application registers, seen from QML code run by
// an engine the core plugin makes, as at start-up.
class TavApplicationQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void registeredTypes_data();
    void registeredTypes();
    void unknownVersionDoesNotResolve();
    void singletonIsOnePerEngine();
    void mavlinkEnumsAreVisible();

private:
    // The component belongs to the caller because it holds the errors after a failed create. The
    // returned object belongs to the caller too and is null on failure.
    QObject* _create(const QByteArray& document, QQmlComponent& component);

    // Set by initTestCase and deleted by cleanupTestCase, so every component built on it has to be
    // gone by then; in the tests they are locals.
    QQmlApplicationEngine* _engine = nullptr;
};

namespace {

// Selects the check in registeredTypes. Creatable means a document can make the object,
// Uncreatable that QML knows the type but refuses to make it, and Singleton that the type name
// itself stands for an instance.
enum class Kind { Creatable, Uncreatable, Singleton };

} // namespace
// QTest handles column values by their metatype, so a column of this type needs the declaration;
// the macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

void TavApplicationQmlTest::initTestCase()
{
    _engine = tavApp()->toolbox()->corePlugin()->createQmlEngine(nullptr);
}

void TavApplicationQmlTest::cleanupTestCase()
{
    delete _engine;
}

QObject* TavApplicationQmlTest::_create(const QByteArray& document, QQmlComponent& component)
{
    // The text is compiled from memory; the URL serves as the base for relative names and as the
    // place shown in error messages.
    component.setData(document, QUrl(QStringLiteral("qrc:/TavApplicationQmlTest.qml")));
    return component.create();
}

// typeName is the name written in QML, className the C++ class behind it. They differ for some
// rows: Tavrion is an instance of TavrionQmlGlobal. The class is compared for creatable and
// singleton rows, since an uncreatable one yields no object to ask.
void TavApplicationQmlTest::registeredTypes_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<Kind>("kind");

    struct Row {
        const char* module;
        const char* typeName;
        const char* className;
        Kind kind;
    };
    const Row rows[] = {
        {"Tavrion.Palette", "TavPalette", "TavPalette", Kind::Creatable},
        {"Tavrion.Palette", "TavMapPalette", "TavMapPalette", Kind::Creatable},
        {"Tavrion.Vehicle", "Vehicle", "Vehicle", Kind::Uncreatable},
        {"Tavrion.Vehicle", "MissionManager", "MissionManager", Kind::Uncreatable},
        {"Tavrion.Vehicle", "ParameterManager", "ParameterManager", Kind::Uncreatable},
        {"Tavrion.Vehicle", "VehicleObjectAvoidance", "VehicleObjectAvoidance", Kind::Uncreatable},
        {"Tavrion.Vehicle", "TavCameraManager", "TavCameraManager", Kind::Uncreatable},
        {"Tavrion.Vehicle", "TavCameraControl", "TavCameraControl", Kind::Uncreatable},
        {"Tavrion.Vehicle", "TavVideoStreamInfo", "TavVideoStreamInfo", Kind::Uncreatable},
        {"Tavrion.Vehicle", "LinkInterface", "LinkInterface", Kind::Uncreatable},
        {"Tavrion.Vehicle", "VehicleLinkManager", "VehicleLinkManager", Kind::Uncreatable},
        {"Tavrion.Vehicle", "Autotune", "Autotune", Kind::Uncreatable},
        {"Tavrion.Vehicle", "RemoteIDManager", "RemoteIDManager", Kind::Uncreatable},
        {"Tavrion.Vehicle", "GimbalController", "GimbalController", Kind::Uncreatable},
        {"Tavrion.Controllers", "MissionController", "MissionController", Kind::Uncreatable},
        {"Tavrion.Controllers", "GeoFenceController", "GeoFenceController", Kind::Uncreatable},
        {"Tavrion.Controllers", "RallyPointController", "RallyPointController", Kind::Uncreatable},
        {"Tavrion", "MissionItem", "MissionItem", Kind::Uncreatable},
        {"Tavrion", "VisualMissionItem", "VisualMissionItem", Kind::Uncreatable},
        {"Tavrion", "FlightPathSegment", "FlightPathSegment", Kind::Uncreatable},
        {"Tavrion", "QmlObjectListModel", "QmlObjectListModel", Kind::Uncreatable},
        {"Tavrion", "MissionCommandTree", "MissionCommandTree", Kind::Uncreatable},
        {"Tavrion", "CameraCalc", "CameraCalc", Kind::Uncreatable},
        {"Tavrion", "LogReplayLink", "LogReplayLink", Kind::Uncreatable},
        {"Tavrion", "InstrumentValueData", "InstrumentValueData", Kind::Uncreatable},
        {"Tavrion", "LogReplayLinkController", "LogReplayLinkController", Kind::Creatable},
        {"Tavrion", "MAVLinkChart", "MAVLinkChartController", Kind::Uncreatable},
        {"Tavrion.AutoPilotPlugin", "AutoPilotPlugin", "AutoPilotPlugin", Kind::Uncreatable},
        {"Tavrion.AutoPilotPlugin", "VehicleComponent", "VehicleComponent", Kind::Uncreatable},
        {"Tavrion.JoystickManager", "JoystickManager", "JoystickManager", Kind::Uncreatable},
        {"Tavrion.JoystickManager", "Joystick", "Joystick", Kind::Uncreatable},
        {"Tavrion.TavPositionManager", "TavPositionManager", "TavPositionManager", Kind::Uncreatable},
        {"Tavrion.FactControls", "FactValueSliderListModel", "FactValueSliderListModel", Kind::Uncreatable},
        {"Tavrion.FlightMap", "TavMapPolygon", "TavMapPolygon", Kind::Uncreatable},
        {"Tavrion.FlightMap", "TavGeoBoundingCube", "TavGeoBoundingCube", Kind::Uncreatable},
        {"Tavrion.FlightMap", "TrajectoryPoints", "TrajectoryPoints", Kind::Uncreatable},
        {"Tavrion.Templates", "FactValueGrid", "FactValueGrid", Kind::Uncreatable},
        {"Tavrion.Templates", "HorizontalFactValueGrid", "HorizontalFactValueGrid", Kind::Creatable},
        {"Tavrion.FlightMap", "TavMapCircle", "TavMapCircle", Kind::Creatable},
        {"Tavrion.Controllers", "ParameterEditorController", "ParameterEditorController", Kind::Creatable},
        {"Tavrion.Controllers", "ESP8266ComponentController", "ESP8266ComponentController", Kind::Creatable},
        {"Tavrion.Controllers", "ScreenToolsController", "ScreenToolsController", Kind::Creatable},
        {"Tavrion.Controllers", "PlanMasterController", "PlanMasterController", Kind::Creatable},
        {"Tavrion.Controllers", "TavFileDialogController", "TavFileDialogController", Kind::Creatable},
        {"Tavrion.Controllers", "RCChannelMonitorController", "RCChannelMonitorController", Kind::Creatable},
        {"Tavrion.Controllers", "JoystickConfigController", "JoystickConfigController", Kind::Creatable},
        {"Tavrion.Controllers", "LogDownloadController", "LogDownloadController", Kind::Creatable},
        {"Tavrion.Controllers", "SyslinkComponentController", "SyslinkComponentController", Kind::Creatable},
        {"Tavrion.Controllers", "EditPositionDialogController", "EditPositionDialogController", Kind::Creatable},
        {"Tavrion.Controllers", "RCToParamDialogController", "RCToParamDialogController", Kind::Creatable},
        {"Tavrion.Controllers", "CustomAction", "CustomAction", Kind::Creatable},
        {"Tavrion.Controllers", "CustomActionManager", "CustomActionManager", Kind::Creatable},
        {"Tavrion.Controls", "TerrainProfile", "TerrainProfile", Kind::Creatable},
        {"Tavrion.Controls", "ToolStripAction", "ToolStripAction", Kind::Creatable},
        {"Tavrion.Controls", "ToolStripActionList", "ToolStripActionList", Kind::Creatable},
        {"Tavrion.Controllers", "FirmwareUpgradeController", "FirmwareUpgradeController", Kind::Creatable},
        {"Tavrion.Controllers", "GeoTagController", "GeoTagController", Kind::Creatable},
        {"Tavrion.Controllers", "MavlinkConsoleController", "MavlinkConsoleController", Kind::Creatable},
        {"Tavrion.Controllers", "MAVLinkInspectorController", "MAVLinkInspectorController", Kind::Creatable},
        {"Tavrion", "Tavrion", "TavrionQmlGlobal", Kind::Singleton},
        {"Tavrion.ScreenToolsController", "ScreenToolsController", "ScreenToolsController", Kind::Singleton},
        {"Tavrion.ShapeFileHelper", "ShapeFileHelper", "ShapeFileHelper", Kind::Singleton},
        {"MAVLink", "MAVLink", "TavMAVLink", Kind::Singleton},
        // Registered by the core plugin as the toolbox is set up.
        {"Tavrion", "TavCorePlugin", "TavCorePlugin", Kind::Uncreatable},
        {"Tavrion", "TavOptions", "TavOptions", Kind::Uncreatable},
        {"Tavrion", "TavFlyViewOptions", "TavFlyViewOptions", Kind::Uncreatable},
        // Registered by the offline-maps tool as the toolbox is set up.
        {"Tavrion.TavMapEngineManager", "TavMapEngineManager", "TavMapEngineManager", Kind::Uncreatable},
        // Registered by the log-streaming tool as the toolbox is set up.
        {"Tavrion.MAVLinkLogManager", "MAVLinkLogManager", "MAVLinkLogManager", Kind::Uncreatable},
    };
    for (const Row& row : rows) {
        // The module is part of the row name because a type name alone can repeat:
        // ScreenToolsController is creatable in Tavrion.Controllers and a singleton in
        // Tavrion.ScreenToolsController.
        QTest::addRow("%s %s", row.module, row.typeName)
            << QString::fromLatin1(row.module) << QString::fromLatin1(row.typeName)
            << QString::fromLatin1(row.className) << row.kind;
    }
}

void TavApplicationQmlTest::registeredTypes()
{
    QFETCH(QString, module);
    QFETCH(QString, typeName);
    QFETCH(QString, className);
    QFETCH(Kind, kind);

    // Gives for example "import Tavrion.Vehicle 1.0" and a line end, so the document text can be
    // joined straight on.
    const QByteArray import = QStringLiteral("import %1 1.0\n").arg(module).toUtf8();
    QQmlComponent component(_engine);
    switch (kind) {
    case Kind::Creatable: {
        // For TavPalette the document is the import followed by "TavPalette {}". The scoped
        // pointer deletes the object also when a check below returns early.
        QScopedPointer<QObject> object(_create(import + typeName.toUtf8() + " {}\n", component));
        QVERIFY2(object, qPrintable(component.errorString()));
        // inherits accepts a subclass too, so a registration may hand out a class derived from the
        // named one.
        QVERIFY(object->inherits(className.toLatin1().constData()));
        // A parent would be a second owner beside the scoped pointer.
        QCOMPARE(object->parent(), nullptr);
        break;
    }
    case Kind::Uncreatable: {
        QScopedPointer<QObject> object(_create(import + typeName.toUtf8() + " {}\n", component));
        // Failure alone proves little, as a misspelt or unregistered type fails as well; the
        // reason text tells the refusal of a known type from an unknown one.
        QVERIFY(!object);
        QVERIFY2(component.errorString().contains(QStringLiteral("Reference only")),
                 qPrintable(component.errorString()));
        // The type itself is known: it can type a property.
        QQmlComponent holder(_engine);
        // A fresh component takes the second document, since the first one still holds its errors.
        // The value null keeps the property valid without an object, so nothing but the type name
        // has to resolve.
        QScopedPointer<QObject> holderObject(
            _create("import QtQml 2.15\n" + import + "QtObject { property " + typeName.toUtf8() + " held: null }\n",
                    holder));
        QVERIFY2(holderObject, qPrintable(holder.errorString()));
        break;
    }
    case Kind::Singleton: {
        // Written without braces, the type name is an expression that yields the instance. A
        // property of type QtObject takes it whatever its class.
        QScopedPointer<QObject> object(_create(
            "import QtQml 2.15\n" + import + "QtObject { property QtObject single: " + typeName.toUtf8() + " }\n",
            component));
        QVERIFY2(object, qPrintable(component.errorString()));
        const auto* single = object->property("single").value<QObject*>();
        QVERIFY(single);
        // The exact class is compared here, unlike the inherits check for creatable types.
        QCOMPARE(QString::fromLatin1(single->metaObject()->className()), className);
        break;
    }
    }
}

void TavApplicationQmlTest::unknownVersionDoesNotResolve()
{
    QQmlComponent component(_engine);
    // QtQml is imported so that QtObject itself resolves, which leaves the Tavrion version as the
    // reason for the failure.
    QScopedPointer<QObject> object(_create("import QtQml 2.15\nimport Tavrion 2.0\nQtObject {}\n", component));
    QVERIFY(!object);
    QVERIFY2(component.errorString().contains(QStringLiteral("version 2.0 is not installed")),
             qPrintable(component.errorString()));
}

// Loads two separate documents on one engine and compares the instance each of them sees.
void TavApplicationQmlTest::singletonIsOnePerEngine()
{
    QTemporaryDir dir;
    QList<QObject*> globals;
    // Keeps both documents alive past the loop, so that the two pointers are compared while their
    // holders still exist.
    QList<QSharedPointer<QObject>> holders;
    for (const QString& name : {QStringLiteral("First.qml"), QStringLiteral("Second.qml")}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQml 2.15\nimport Tavrion 1.0\nQtObject { property QtObject global: Tavrion }\n");
        file.close();
        QQmlComponent component(_engine, QUrl::fromLocalFile(file.fileName()));
        QSharedPointer<QObject> holder(component.create());
        QVERIFY2(holder, qPrintable(component.errorString()));
        holders.append(holder);
        globals.append(holder->property("global").value<QObject*>());
    }
    QVERIFY(globals.first());
    QCOMPARE(globals.first(), globals.last());
    QCOMPARE(globals.first()->parent(), nullptr);
    // With no parent and JavaScript ownership, the engine is what disposes of the instance, so C++
    // code must not delete it.
    QCOMPARE(QQmlEngine::objectOwnership(globals.first()), QQmlEngine::JavaScriptOwnership);
}

void TavApplicationQmlTest::mavlinkEnumsAreVisible()
{
    QQmlComponent component(_engine);
    // The enum names are looked up on the MAVLink singleton. A name that is not there evaluates to
    // undefined and could not give the 3 compared below.
    QScopedPointer<QObject> object(_create("import QtQml 2.15\nimport MAVLink 1.0\n"
                                           "QtObject { property int state: MAVLink.MAV_BATTERY_CHARGE_STATE_CRITICAL;"
                                           " property int batteryFunction: MAVLink.MAV_BATTERY_FUNCTION_AVIONICS }\n",
                                           component));
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("state").toInt(), 3);
    QCOMPARE(object->property("batteryFunction").toInt(), 3);
}

TAV_REGISTER_APP_TEST(TavApplicationQmlTest)
#include "TavApplicationQmlTest.moc"
