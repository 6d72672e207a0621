#pragma once

#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QObject>
#include <QQmlProperty>
#include <QString>
#include <QStringList>

#include <limits>

class QCoreApplication;
class QQuickItem;

// For tests that need the whole system: the application object with its
// toolbox, built and torn down the way the program does it.
namespace TavTestApplication {

// The period of the link manager's automatic-connection pass in these
// tests: so long that it never runs. The pass would open UDP port 14550 and
// connect to the boards of the machine the tests run on; a test of the pass
// sets a period of its own and puts this one back.
constexpr int autoConnectPassOffMs = std::numeric_limits<int>::max();

// How long a test waits for a window to be shown or activated: QtTest's own
// five seconds are not enough for a software-rendered window on a loaded
// machine. Only ends a hung test.
constexpr int windowWaitMs = TavTestWaits::arrivalMs;

QCoreApplication* create(int& argc, char** argv);
// The same with further arguments after the test's own, as if given on the
// command line: the application object and QML read them.
QCoreApplication* createWithArguments(int& argc, char** argv, const QStringList& extraArguments);
void destroy(QCoreApplication* app);

// The text of the main window's message dialog: what the user was last
// told. Needs the normal boot (the main window).
QString shownMessage();

// The main window's status bar clears a notice a few seconds after showing
// it; on a loaded machine a case could read it only after that. Keeps every
// notice shown until the next one. Needs the normal boot.
bool holdStatusNotices();

// The item of the main window's scene with this object name: map items,
// popups and delegates are not children of their QML parents. Needs the
// normal boot.
QQuickItem* namedItem(const QString& objectName);

// A window story's cases count the vehicle's commands and read the dialogs
// their answers open: a resend or a give-up must not outrun an answer that
// is late on a busy machine, nor may a stall of the test's event loop, which
// also drives the simulated vehicle's beat, count as the vehicle falling
// silent. Holds for every vehicle added while the context lives.
void waitOutABusyMachine(QObject* context);

// Saves a TCP link to 127.0.0.1:port under the name and connects it, as the
// connection dialog does.
bool connectOverTcp(const QString& name, quint16 port);

// Every text the main window's message dialog shows while this lives, in
// order: what the user was told, also when a later message took its place
// (a vehicle whose setup is incomplete is followed by the setup notice). A
// text equal to the one shown before it is not recorded again. Needs the
// normal boot.
class ShownMessages : public QObject
{
    Q_OBJECT

public:
    ShownMessages();

    QStringList texts() const { return _texts; }

private slots:
    void _record();

private:
    QQmlProperty _text;
    QStringList _texts;
};

} // namespace TavTestApplication

#define TAV_REGISTER_APP_TEST(Class)                                                                         \
    namespace {                                                                                              \
    const bool Class##Registered = TavTestRegistry::registerTestClass(                                       \
        #Class, [] { return new Class; }, {TavTestApplication::create, TavTestApplication::destroy});        \
    }
