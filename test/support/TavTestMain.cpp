#include "TavTestExitCodes.h"
#include "TavTestRegistry.h"
#include "TavTestStory.h"
#include "TempHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QStringList>
#include <QTest>

#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// Whether QtTest's TAP log tells that the class's initTestCase skipped, so
// that none of its cases ran.
bool initTestCaseSkipped(const QString& tapLogName)
{
    QFile tapLog(tapLogName);
    static const QRegularExpression skipped(QStringLiteral("^ok [0-9]+ - initTestCase\\(\\) # SKIP"),
                                            QRegularExpression::MultilineOption);
    return tapLog.open(QIODevice::ReadOnly) && skipped.match(QString::fromUtf8(tapLog.readAll())).hasMatch();
}

// QtTest takes its own logs only when none is chosen on the command line.
bool choosesLogs(const QStringList& arguments)
{
    static const QStringList logOptions{QStringLiteral("-o"),        QStringLiteral("-txt"),
                                        QStringLiteral("-csv"),      QStringLiteral("-xml"),
                                        QStringLiteral("-lightxml"), QStringLiteral("-junitxml"),
                                        QStringLiteral("-teamcity"), QStringLiteral("-tap")};
    for (const QString& option : logOptions) {
        if (arguments.contains(option)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Runs the QtTest class named by the first argument; the remaining
// arguments go to QtTest. HOME is a fresh folder for the whole process,
// set before Qt reads any path.
//
// A class whose initTestCase skips and that fails nowhere ends with
// tavTestSkippedExitCode, which CTest counts as skipped: QtTest ends it
// with success though none of its cases ran, and a failure after the skip
// (its cleanupTestCase, say) keeps its own exit code.
//
// The environment is written here only, before the application object starts
// its threads: getenv on another thread (SQLite opening the map cache, say)
// is not safe against a write to the environment, least of all one that adds
// a variable and so moves the whole table.
int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <TestClass> [QtTest options]\n", argv[0]);
        return 2;
    }

    // Not put back at the end: the threads the application leaves behind (the
    // D-Bus connection's) still run when this goes.
    TempHome home(TempHome::Scope::Process);
    if (!home.isValid()) {
        std::fprintf(stderr, "could not create a temporary HOME\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Fixtures point TMPDIR elsewhere for a while (TempTmpDir) when the
    // application's threads already run: given here the folder it stands for
    // when unset, it is then only ever replaced, never added or removed,
    // which would move the whole table.
    if (!qEnvironmentVariableIsSet("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(QDir::tempPath()));
    }
    // QtTest sets this itself when the run starts, after the application's
    // threads started. Set here first, with the same value, the later write
    // finds the entry and its text in place and changes nothing in the table.
    qputenv("QT_QTESTLIB_RUNNING", "1");

    const QString className = QString::fromLocal8Bit(argv[1]);
    QStringList qtTestArguments{QString::fromLocal8Bit(argv[0])};
    for (int i = 2; i < argc; ++i) {
        qtTestArguments.append(QString::fromLocal8Bit(argv[i]));
    }

    if (!TavTestRegistry::registeredClassNames().contains(className)) {
        std::fprintf(stderr, "unknown test class %s; known: %s\n", argv[1],
                     qPrintable(TavTestRegistry::registeredClassNames().join(' ')));
        return 2;
    }

    const TavTestRegistry::ApplicationHooks hooks = TavTestRegistry::applicationHooks(className);
    QCoreApplication* app = hooks.create ? hooks.create(argc, argv) : new QApplication(argc, argv);
    int result = 0;
    {
        QScopedPointer<QObject> test(TavTestRegistry::create(className));
        // QtTest's own -functions ends the process with exit() while the
        // application's threads still run, which can crash or hang; listed
        // here, the process ends as every run does.
        if (qtTestArguments.contains(QStringLiteral("-functions"))) {
            for (const QByteArray& function : TavTestStory::testFunctions(test->metaObject())) {
                std::printf("%s()\n", function.constData());
            }
        } else {
            QStringList run = TavTestStory::argumentsWithEarlierFunctions(test->metaObject(), qtTestArguments);
            if (run != qtTestArguments) {
                std::fprintf(stderr, "%s is a story: running %s\n", argv[1], qPrintable(run.mid(1).join(' ')));
            }
            // Beside the usual log, unless the caller chose the logs.
            QTemporaryFile tapLog;
            const bool logged = !choosesLogs(run) && tapLog.open();
            if (logged) {
                run << QStringLiteral("-o") << QStringLiteral("-,txt") << QStringLiteral("-o")
                    << tapLog.fileName() + QStringLiteral(",tap");
            }
            result = QTest::qExec(test.data(), run);
            if (result == 0 && logged && initTestCaseSkipped(tapLog.fileName())) {
                result = tavTestSkippedExitCode;
            }
        }
    }
    if (hooks.destroy) {
        hooks.destroy(app);
    } else {
        delete app;
    }
    return result;
}
