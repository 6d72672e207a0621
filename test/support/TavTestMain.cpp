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

#include <cstdio>

// Runs the QtTest class named by the first argument; the remaining
// arguments go to QtTest. HOME is a fresh folder for the whole process,
// set before Qt reads any path.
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
            const QStringList run = TavTestStory::argumentsWithEarlierFunctions(test->metaObject(), qtTestArguments);
            if (run != qtTestArguments) {
                std::fprintf(stderr, "%s is a story: running %s\n", argv[1], qPrintable(run.mid(1).join(' ')));
            }
            result = QTest::qExec(test.data(), run);
        }
    }
    if (hooks.destroy) {
        hooks.destroy(app);
    } else {
        delete app;
    }
    return result;
}
