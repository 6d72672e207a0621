#include "AppMessages.h"
#include "RunGuard.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavSerialPortInfo.h"
#include "TerminationSignals.h"
#include "Vehicle.h"

#include <QAbstractSocket>
#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QSerialPort>
#include <QtPlugin>

#include <csignal>

Q_IMPORT_PLUGIN(QGeoServiceProviderFactoryTav)

namespace {

constexpr const char* runGuardName = "Tavrion";
constexpr int rootWindowFailedExitCode = 1;

int showSecondInstanceError(int& argc, char* argv[])
{
    QApplication errorApp(argc, argv);
    QMessageBox::critical(nullptr, QObject::tr("Error"),
                          QObject::tr("A second instance of %1 is already running. "
                                      "Please close the other instance and try again.")
                              .arg(QLatin1String(runGuardName)),
                          QMessageBox::Ok, QMessageBox::NoButton);
    return -1;
}

// Logged where it failed; told once on screen too, as a second instance
// started now would not be refused.
void showUnguardedStart(TavApplication& app, const QString& problem)
{
    app.showAppMessage(QObject::tr("%1 could not check whether another instance of it is running (%2). "
                                   "It runs anyway: close any other instance yourself.")
                           .arg(QLatin1String(runGuardName), problem));
}

void setOpenGlEnvironment(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP")) {
        qputenv("QSG_RENDER_LOOP", "basic");
    }
    if (!qEnvironmentVariableIsSet("QT_OPENGL")) {
        qputenv("QT_OPENGL", "software");
    }
    qputenv("QT_OPENGL_BUGLIST", ":/opengl/resources/opengl/buglist.json");

    bool angleGiven = false;
    for (int i = 0; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == QLatin1String("-angle")) {
            angleGiven = true;
            break;
        }
    }
    if (!angleGiven && qEnvironmentVariable("QT_OPENGL").toLower() == QLatin1String("software")) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    }

    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("-angle")) {
            QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
            break;
        }
        if (argument == QLatin1String("-swrast")) {
            QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
            break;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    RunGuard guard(QStringLiteral("%1RunGuardKey").arg(QLatin1String(runGuardName)));
    const RunGuard::Start start = guard.acquire();
    if (start == RunGuard::Start::Refused) {
        const int exitCode = showSecondInstanceError(argc, argv);
        guard.release();
        return exitCode;
    }
    // Installed at once: a signal during the long start-up then waits for the
    // event loop, which closes the program through its close steps, where
    // the default action would drop the links and the telemetry log.
    TerminationSignals termination;
    // The output often goes through a pipe (tee, less) whose reader can end
    // first, as the terminal's hang-up ends it: a write must then fail, not
    // end the program during a flight or in its close steps.
    std::signal(SIGPIPE, SIG_IGN);

    Tav::bootTimeMsecs = QDateTime::currentMSecsSinceEpoch();

    AppMessages::previousHandler = qInstallMessageHandler(AppMessages::messageHandler);
    AppMessages::logModel();

    setOpenGlEnvironment(argc, argv);

    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<TavSerialPortInfo>("TavSerialPortInfo");
    qRegisterMetaType<Vehicle::MavCmdResultFailureCode_t>("Vehicle::MavCmdResultFailureCode_t");

    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    auto* app = new TavApplication(argc, argv);

    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>();

    app->_initCommon();

    TavMapEngine::instance()->init();

    int exitCode = rootWindowFailedExitCode;
    if (app->_initNormalBoot()) {
        if (start == RunGuard::Start::Unguarded) {
            showUnguardedStart(*app, guard.problem());
        }
        // Read only now: the close request needs the root window, and a quit
        // asked before the event loop runs would be lost.
        QObject::connect(&termination, &TerminationSignals::received, app, &TavApplication::closeOnTerminationSignal);
        termination.listen();
        exitCode = app->exec();
    }

    TavApplication::shutDown(app);
    qDebug() << "After app delete";

    guard.release();
    return exitCode;
}
