/*
 * Checks how log messages are formatted, which of them reach the log model and how the model is
 * written to a file. initTestCase builds a chain: Qt calls AppMessages::messageHandler, which
 * passes messages to recordingHandler, which notes them and calls the handler that was installed
 * before. A test can so compare what the model shows with what was forwarded. The model is shared
 * and keeps its rows between tests, so they look for texts of their own or compare with an earlier
 * count.
 */
#include "AppMessages.h"

#include "AppLogModel.h"
#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

constexpr int threadLineCount = 100;

// What reached the handler installed before ours, from any thread.
struct ForwardedMessages {
    // Guards the lines, which any logging thread may add to. The next handler is set before
    // recordingHandler joins the chain, and is read without the lock.
    QMutex mutex;
    QStringList lines; // "category|text"
    QtMessageHandler next = nullptr;
};
// A Qt message handler is a plain function pointer and cannot carry state, so what it records has
// to be global.
ForwardedMessages forwarded;

void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The inner block releases the mutex before the next handler runs. That handler may log
        // something itself and come back here without a deadlock.
        QMutexLocker locker(&forwarded.mutex);
        forwarded.lines.append(QString::fromLatin1(context.category) + '|' + message);
    }
    // QtTest's own handler, so ignoreMessage and the test log still work.
    if (forwarded.next) {
        forwarded.next(type, context, message);
    }
}

// Looks for a whole entry, not a part of one: category and text must both match exactly, joined as
// the handler joins them.
bool wasForwarded(const QString& category, const QString& message)
{
    QMutexLocker locker(&forwarded.mutex);
    return forwarded.lines.contains(category + '|' + message);
}

// This is a case-sensitive substring search, so a marker must not occur in rows that other tests
// leave behind.
QStringList rowsContaining(const QString& marker)
{
    return AppMessages::logModel()->stringList().filter(marker);
}

} // namespace

class AppMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void formatsLine_data();
    void formatsLine();
    void handlerAppendsLineToModel();
    void qtQuickStaysOutOfModel_data();
    void qtQuickStaysOutOfModel();
    void linesFromAnotherThreadArriveInOrderOnGuiThread();
    void writeMessagesWritesEveryLine();
    void writeMessagesReportsFailure_data();
    void writeMessagesReportsFailure();

private:
    // writeStarted and writeFinished as they reach this (the GUI) thread.
    QStringList _writeEvents;
};

void AppMessagesTest::initTestCase()
{
    // As main does: the model is made on the GUI thread right after the
    // handler is installed.
    forwarded.next = qInstallMessageHandler(AppMessages::messageHandler);
    // The handler to pass on to is stored by now, so recordingHandler never runs without it.
    AppMessages::previousHandler = recordingHandler;
    AppLogModel* model = AppMessages::logModel();
    QVERIFY(model);
    QCOMPARE(model->thread(), QThread::currentThread());

    connect(model, &AppLogModel::writeStarted, this, [this] { _writeEvents.append("started"); });
    connect(model, &AppLogModel::writeFinished, this,
            [this](bool success) { _writeEvents.append(success ? "finished ok" : "finished failed"); });
}

void AppMessagesTest::cleanupTestCase()
{
    // Qt gets its earlier handler back first, so new messages no longer enter the chain when its
    // link to recordingHandler is cut.
    qInstallMessageHandler(forwarded.next);
    AppMessages::previousHandler = nullptr;
}

void AppMessagesTest::formatsLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("f") << 12 << "abc" << "[E] at f:12 - \"abc\"";
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("a.cpp") << 1 << "x" << "[D] at a.cpp:1 - \"x\"";
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("a.cpp") << 2 << "x" << "[!] at a.cpp:2 - \"x\"";
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("a.cpp") << 3 << "x" << "[X] at a.cpp:3 - \"x\"";
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("a.cpp") << 4 << "x" << "[I] at a.cpp:4 - \"x\"";
    // The null byte array stands for a context without a file name, which must give an empty name.
    QTest::newRow("no file") << int(QtDebugMsg) << QByteArray() << 0 << "x" << "[D] at :0 - \"x\"";
    // The file name and the text contain placeholders themselves. Filling the line with one arg()
    // call after another would replace them, for example the %2 of the file name with a later
    // value.
    QTest::newRow("placeholders stay text")
        << int(QtWarningMsg) << QByteArray("%2.cpp") << 7 << "50% of %1" << "[E] at %2.cpp:7 - \"50% of %1\"";
    // Quotes are not escaped and the line feed stays, so one message can span several lines of
    // text within one row.
    QTest::newRow("quotes and line feeds kept")
        << int(QtWarningMsg) << QByteArray("f") << 5 << "say \"hi\"\nbye" << "[E] at f:5 - \"say \"hi\"\nbye\"";
}

void AppMessagesTest::formatsLine()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, message);
    QFETCH(QString, expected);

    // constData() of a null byte array points to an empty string and is not null, so the null
    // pointer has to be passed explicitly. Formatting is called directly, which lets the fatal row
    // be tested without ending the program.
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), line, "function", "default");
    QCOMPARE(AppMessages::formatLine(static_cast<QtMsgType>(type), context, message), expected);
}

void AppMessagesTest::handlerAppendsLineToModel()
{
    // Earlier messages are still in the model, so only the difference counts. On the GUI thread
    // the row is there when the handler returns, hence no wait.
    const int rowsBefore = AppMessages::logModel()->rowCount();
    const QMessageLogContext context("f", 12, "function", "SomeLog");
    AppMessages::messageHandler(QtWarningMsg, context, "abc");

    QCOMPARE(AppMessages::logModel()->rowCount(), rowsBefore + 1);
    QCOMPARE(AppMessages::logModel()->stringList().last(), QString("[E] at f:12 - \"abc\""));
    // What is passed on is the bare text with its category, not the formatted line.
    QVERIFY(wasForwarded("SomeLog", "abc"));
}

void AppMessagesTest::qtQuickStaysOutOfModel_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<bool>("inModel");

    QTest::newRow("qt.quick") << QByteArray("qt.quick") << false;
    QTest::newRow("qt.quick.dirty") << QByteArray("qt.quick.dirty") << false;
    // The rule is a plain prefix: no dot is needed after qt.quick, so this category is kept out
    // too. The last row shows that letter case matters.
    QTest::newRow("qt.quickcontrols") << QByteArray("qt.quickcontrols") << false;
    QTest::newRow("qt.qml") << QByteArray("qt.qml.binding") << true;
    QTest::newRow("other letter case") << QByteArray("Qt.Quick") << true;
}

void AppMessagesTest::qtQuickStaysOutOfModel()
{
    QFETCH(QByteArray, category);
    QFETCH(bool, inModel);

    const QString marker = QStringLiteral("category test %1").arg(QString::fromLatin1(category));
    const QMessageLogContext context("f", 1, "function", category.constData());
    AppMessages::messageHandler(QtWarningMsg, context, marker);

    QCOMPARE(rowsContaining(marker).size(), inModel ? 1 : 0);
    // Staying out of the model does not silence a message; it is forwarded in every row.
    QVERIFY(wasForwarded(QString::fromLatin1(category), marker));
}

void AppMessagesTest::linesFromAnotherThreadArriveInOrderOnGuiThread()
{
    QList<QThread*> insertingThreads;
    // With a direct connection the lambda runs on whichever thread inserts the row. A queued one
    // would run on this thread in any case and prove nothing.
    connect(
        AppMessages::logModel(), &QAbstractItemModel::rowsInserted, this,
        [&insertingThreads] { insertingThreads.append(QThread::currentThread()); }, Qt::DirectConnection);

    QThread* worker = QThread::create([] {
        for (int i = 0; i < threadLineCount; ++i) {
            qWarning("worker line %d", i);
        }
    });
    worker->start();
    // This blocks the GUI thread without running its event loop. Lines queued for that thread are
    // inserted during the timed comparison below.
    QVERIFY(worker->wait(TavTestWaits::arrivalMs));
    delete worker;

    QTRY_COMPARE_WITH_TIMEOUT(rowsContaining("worker line").size(), threadLineCount, TavTestWaits::arrivalMs);
    // The lambda refers to a local list, so the connection has to end before this function does.
    disconnect(AppMessages::logModel(), &QAbstractItemModel::rowsInserted, this, nullptr);

    const QStringList rows = rowsContaining("worker line");
    for (int i = 0; i < threadLineCount; ++i) {
        QVERIFY2(rows[i].endsWith(QStringLiteral("- \"worker line %1\"").arg(i)), qPrintable(rows[i]));
    }
    QVERIFY(!insertingThreads.isEmpty());
    for (QThread* thread : qAsConst(insertingThreads)) {
        QCOMPARE(thread, QThread::currentThread());
    }
    QVERIFY(wasForwarded("default", QStringLiteral("worker line %1").arg(threadLineCount - 1)));
}

void AppMessagesTest::writeMessagesWritesEveryLine()
{
    qWarning("a line for the file");
    QTemporaryDir dir;
    const QString destination = dir.filePath("log.txt");
    // The expected lines are copied before the write starts, so later messages cannot slip into
    // the comparison.
    const QStringList lines = AppMessages::logModel()->stringList();

    _writeEvents.clear();
    AppMessages::logModel()->writeMessages(destination);
    QTRY_COMPARE_WITH_TIMEOUT(_writeEvents, QStringList({"started", "finished ok"}), TavTestWaits::arrivalMs);

    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Every line ends with a line feed, the last one included: rows a and b give "a\nb\n".
    QCOMPARE(QString::fromLocal8Bit(file.readAll()), lines.join('\n') + '\n');
}

void AppMessagesTest::writeMessagesReportsFailure_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing/log.txt" << QByteArray() << "No such file or directory";
    // The empty reason leaves the end of the pattern open, so any error text is accepted for this
    // row.
    QTest::newRow("full device") << "/dev/full" << QByteArray() << "";
    // A file-size limit as large as the earlier file stands in for a full disk.
    QTest::newRow("full disk over an earlier file")
        << "log.txt" << QByteArray("the log saved before\n") << "File too large";
}

void AppMessagesTest::writeMessagesReportsFailure()
{
    QFETCH(QString, destination);
    QFETCH(QByteArray, earlier);
    QFETCH(QString, reason);
    // Only an absolute path is looked up here; the missing folder is relative and is meant not to
    // exist.
    if (destination.startsWith('/') && !QFile::exists(destination)) {
        QSKIP("no such device here");
    }
    QTemporaryDir dir;
    // filePath() returns an absolute path unchanged, so /dev/full is not placed below the
    // temporary folder.
    const QString path = QDir(dir.path()).filePath(destination);
    QFile earlierFile(path);
    if (!earlier.isEmpty()) {
        QVERIFY(earlierFile.open(QIODevice::WriteOnly) && earlierFile.write(earlier) == earlier.size());
        earlierFile.close();
    }

    // The expectation must be registered before the write. Qt Test also fails the test if the
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^AppLogModel::writeMessages write failed: .*%1").arg(reason)));
    _writeEvents.clear();
    std::unique_ptr<FileSizeLimit> diskFull;
    if (!earlier.isEmpty()) {
        // The limit equals the 21 bytes of the earlier text, so that file could be stored but the
        // longer log cannot.
        diskFull = std::make_unique<FileSizeLimit>(earlier.size());
    }
    AppMessages::logModel()->writeMessages(path);
    QTRY_COMPARE_WITH_TIMEOUT(_writeEvents, QStringList({"started", "finished failed"}), TavTestWaits::arrivalMs);
    diskFull.reset();
    if (!earlier.isEmpty()) {
        QVERIFY(earlierFile.open(QIODevice::ReadOnly));
        QCOMPARE(earlierFile.readAll(), earlier);
        // The earlier log must survive byte for byte, and the listing includes hidden files so
        // that a leftover partial file would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{destination});
    }
}

TAV_REGISTER_TEST(AppMessagesTest)
#include "AppMessagesTest.moc"
