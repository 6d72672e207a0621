/*
 * Checks TavTemporaryFile against a real file system: how names are built, what stays on disk, who
 * may read it and what happens when a name is taken or the folder is missing. init() points TMPDIR
 * at a new folder before each test and data row, and cleanup() puts the old value back, so nothing
 * lands in the system's own temporary folder. ScriptedTemporaryFile replaces the random source,
 * which makes a name collision repeatable.
 */
#include "TavTemporaryFile.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Draws the given values as its random numbers, so a test can make the
// first name collide.
class ScriptedTemporaryFile : public TavTemporaryFile
{
public:
    ScriptedTemporaryFile(const QString& fileTemplate, const QList<quint32>& values)
        : TavTemporaryFile(fileTemplate)
        , _values(values)
    {
    }

protected:
    // Once the list has run out each draw is 0, so a test must supply six values for each name it
    // expects to be tried.
    quint32 _randomValue() override { return _values.isEmpty() ? 0 : _values.takeFirst(); }

private:
    QList<quint32> _values;
};

// Six draws of one value: one name's worth of digits.
QList<quint32> repeated(quint32 value)
{
    QList<quint32> values;
    for (int i = 0; i < 6; ++i) {
        values.append(value);
    }
    return values;
}

} // namespace

// Every test gets its own temporary folder as the system's one.
class TavTemporaryFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nameFollowsTemplate_data();
    void nameFollowsTemplate();
    void eachOpenTakesFreshNameAndLeavesFileBehind();
    void onlyOwnerMayReadOrWrite();
    void takenNameIsSkippedAndPlantedLinkIsNotFollowed();
    void openFailsCleanlyWhenFolderIsMissing();

private:
    QScopedPointer<QTemporaryDir> _tempDir;
    QByteArray _savedTmpDir;
};

void TavTemporaryFileTest::init()
{
    _tempDir.reset(new QTemporaryDir);
    QVERIFY(_tempDir->isValid());
    _savedTmpDir = qgetenv("TMPDIR");
    // Qt reads TMPDIR for the temporary path on Unix, so the variable must be set before a test
    // opens its file.
    qputenv("TMPDIR", QFile::encodeName(_tempDir->path()));
}

void TavTemporaryFileTest::cleanup()
{
    // The variable goes back first, so it does not name a folder that the next line deletes.
    qputenv("TMPDIR", _savedTmpDir);
    _tempDir.reset();
}

void TavTemporaryFileTest::nameFollowsTemplate_data()
{
    QTest::addColumn<QString>("fileTemplate");
    QTest::addColumn<QString>("namePattern");

    QTest::newRow("telemetry log") << "FlightDataXXXXXX.mavlink" << "^FlightData\\d{6}\\.mavlink$";
    QTest::newRow("no placeholder appends") << "plain" << "^plain\\d{6}$";
    // The back reference \1 demands that both placeholders got the same digits: a123456b123456
    // matches, a123456b654321 does not.
    QTest::newRow("every placeholder, same digits") << "aXXXXXXbXXXXXX" << "^a(\\d{6})b\\1$";
    QTest::newRow("lower case is no placeholder") << "xxxxxx" << "^xxxxxx\\d{6}$";
}

void TavTemporaryFileTest::nameFollowsTemplate()
{
    QFETCH(QString, fileTemplate);
    QFETCH(QString, namePattern);

    TavTemporaryFile file(fileTemplate);
    // There is no name before open(), because the name is chosen while opening.
    QVERIFY(file.fileName().isEmpty());
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));

    const QFileInfo info(file.fileName());
    QCOMPARE(info.absolutePath(), QDir(_tempDir->path()).absolutePath());
    QVERIFY2(QRegularExpression(namePattern).match(info.fileName()).hasMatch(), qPrintable(info.fileName()));
}

void TavTemporaryFileTest::eachOpenTakesFreshNameAndLeavesFileBehind()
{
    QString firstName;
    QString secondName;
    {
        TavTemporaryFile file(QStringLiteral("FlightDataXXXXXX.mavlink"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        firstName = file.fileName();
        QCOMPARE(file.write("first"), qint64(5));
        file.close();

        QVERIFY(file.open(QIODevice::ReadWrite));
        secondName = file.fileName();
        // Not closed by hand: leaving the block must still bring these bytes to disk, as the read
        // of the second file checks.
        file.write("second");
    }

    QVERIFY(firstName != secondName);
    QFile first(firstName);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("first"));
    QFile second(secondName);
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), QByteArray("second"));
}

void TavTemporaryFileTest::onlyOwnerMayReadOrWrite()
{
    TavTemporaryFile file(QStringLiteral("FlightDataXXXXXX.mavlink"));
    QVERIFY(file.open(QIODevice::WriteOnly));

    const QFileDevice::Permissions permissions = QFileInfo(file.fileName()).permissions();
    QVERIFY(permissions & QFileDevice::ReadOwner);
    QVERIFY(permissions & QFileDevice::WriteOwner);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Just the group and other bits are compared, since permissions() may also report the rights
    // of the current user.
    QCOMPARE(permissions & others, QFileDevice::Permissions());
}

void TavTemporaryFileTest::takenNameIsSkippedAndPlantedLinkIsNotFollowed()
{
    // Someone planted a link under the first name the file will draw,
    // pointing at a file of ours that must not be created or touched.
    QTemporaryDir victimDir;
    QVERIFY(victimDir.isValid());
    const QString victim = victimDir.filePath(QStringLiteral("victim"));
    const QString planted = QDir(_tempDir->path()).filePath(QStringLiteral("log111111"));
    // The link dangles, as victim does not exist. An open that followed it would create victim,
    // which the check after writing would find.
    QVERIFY(QFile::link(victim, planted));

    // A draw of 11 has to give the digit 1, so the first name is log111111, the planted one. The
    // next six draws of 2 give log222222.
    ScriptedTemporaryFile file(QStringLiteral("logXXXXXX"), repeated(11) + repeated(2));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write("telemetry");
    file.close();

    QCOMPARE(QFileInfo(file.fileName()).fileName(), QStringLiteral("log222222"));
    QVERIFY(!QFileInfo::exists(victim));
    // The link must still be there: skipping a taken name may not replace or delete what holds it.
    QVERIFY(QFileInfo(planted).isSymLink());
}

void TavTemporaryFileTest::openFailsCleanlyWhenFolderIsMissing()
{
    // The folder part of the template does not exist below the temporary folder, so no choice of
    // digits can help. open() has to give up with an error text instead of trying further names.
    TavTemporaryFile file(QStringLiteral("missing/FlightDataXXXXXX.mavlink"));
    QVERIFY(!file.open(QIODevice::WriteOnly));
    QVERIFY(!file.isOpen());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(!QFileInfo::exists(file.fileName()));
}

TAV_REGISTER_TEST(TavTemporaryFileTest)
#include "TavTemporaryFileTest.moc"
