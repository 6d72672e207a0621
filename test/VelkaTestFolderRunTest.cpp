/*
 * Runs the whole program's self-check with a folder given on the command line and checks both
 * outcomes: the folder is made and holds a route file, or the log names the folder and the
 * system's error. Both data rows share one body, which branches on the outcome the row expects.
 * The base class starts the program, waits for its verdict and ends it after each row.
 */
#include "TavTestRegistry.h"
#include "VelkaProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

// The self-check writes its route files where the script tells it, making
// the folder first, or says why it cannot.
class VelkaTestFolderRunTest : public VelkaProgramRun
{
    Q_OBJECT

private slots:
    void selfCheckMakesItsFolderOrSaysWhy_data();
    void selfCheckMakesItsFolderOrSaysWhy();
};

void VelkaTestFolderRunTest::selfCheckMakesItsFolderOrSaysWhy_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("made");
    QTest::newRow("missing folders") << QStringLiteral("new/route files") << true;
    QTest::newRow("below a file") << QStringLiteral("plain/route files") << false;
}

void VelkaTestFolderRunTest::selfCheckMakesItsFolderOrSaysWhy()
{
    QFETCH(QString, relative);
    QFETCH(bool, made);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A regular file in the way: making a folder below it ends in ENOTDIR.
    QFile plain(root.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = root.filePath(relative);

    QVERIFY(start({QStringLiteral("--velka-ui-test"), QStringLiteral("--velka-test-dir=") + folder}));
    QCOMPARE(passed(), made);
    if (made) {
        QVERIFY(output().contains(passMarker + QLatin1Char(' ') + folder));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Orvane-native-verification.vkplan")));
    } else {
        // The failure names the folder and the system's reason.
        const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
        // Path and reason are escaped, as either may hold pattern characters. The dot stops at a
        // line break, so marker, folder and reason must share one log line, in this order.
        const QRegularExpression failure(QStringLiteral("VELKA_NATIVE_TEST_FAIL .*") +
                                         QRegularExpression::escape(folder) + QStringLiteral(".*") +
                                         QRegularExpression::escape(reason));
        QVERIFY2(output().contains(failure), qPrintable(diagnosis()));
    }
}

TAV_REGISTER_TEST(VelkaTestFolderRunTest)
#include "VelkaTestFolderRunTest.moc"
