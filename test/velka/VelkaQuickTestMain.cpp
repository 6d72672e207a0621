#include "TavTestApplication.h"
#include "TempHome.h"
#include "VelkaQuickTestSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QtPlugin>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <vector>

// The planner's map draws with the system's own map plugin.
Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

// Runs the Qt Quick test case named by the first argument, from the QML file
// of that name beside this one, inside the real application object, so that
// the planner's libraries and controls meet the QML types, fonts and
// resources of the program; the remaining arguments go to Qt Quick Test.
// This main takes the place of the QtTest runner of the test support library.
int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <TestCase> [Qt Quick Test options]\n", argv[0]);
        return 2;
    }

    // The environment is written here only, before the application object
    // starts its threads: getenv on another thread is not safe against a
    // write to the environment. Not put back at the end: the threads the
    // application leaves behind (the D-Bus connection's) still run when this
    // goes.
    TempHome home(TempHome::Scope::Process);
    if (!home.isValid()) {
        std::fprintf(stderr, "could not create a temporary HOME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt Quick Test sets this itself when the run starts, after the
    // application's threads started. Set here first, with the same value, the
    // later write finds the entry and its text in place and changes nothing
    // in the table.
    qputenv("QT_QTESTLIB_RUNNING", "1");

    QByteArray testFile = QByteArray(TAV_VELKA_TEST_DIR "/").append(argv[1]).append(".qml");
    if (!QFileInfo::exists(QString::fromLocal8Bit(testFile))) {
        std::fprintf(stderr, "unknown test case %s: no %s\n", argv[1], testFile.constData());
        return 2;
    }
    QByteArray inputOption("-input");
    std::vector<char*> testArguments{argv[0], inputOption.data(), testFile.data()};
    for (int i = 2; i < argc; ++i) {
        testArguments.push_back(argv[i]);
    }

    QCoreApplication* app = TavTestApplication::create(argc, argv);
    VelkaQuickTestSetup setup;
    const int result = quick_test_main_with_setup(static_cast<int>(testArguments.size()), testArguments.data(),
                                                  argv[1], nullptr, &setup);
    TavTestApplication::destroy(app);
    return result;
}
