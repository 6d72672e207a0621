#include "TavSettingsFormat.h"

#include "FileContents.h"
#include "NextStartSettings.h"
#include "TavSettingsIniCodec.h"
#include "TavTestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The program's settings file as a start finds it after a kill or a hand
// edit, read and written through the program's format as every class does.
class TavSettingsFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deadLockDoesNotHoldTheFirstWrite_data();
    void deadLockDoesNotHoldTheFirstWrite();
    void lockOfALiveHolderIsRespected();
    void handEditedLinesSurviveAWrite();
    void keySetAfterAHandEditReadsAsSet_data();
    void keySetAfterAHandEditReadsAsSet();
    void fileTooLargeToReadIsKept_data();
    void fileTooLargeToReadIsKept();
    void fileRemovedMeanwhileIsWrittenAfresh_data();
    void fileRemovedMeanwhileIsWrittenAfresh();

private:
    void _writeFile(const QString& path, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> _dir;
    QString _file;
    QString _lock;
};

void TavSettingsFormatTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("TavSettingsFormatTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    TavSettingsFormat::install();
}

void TavSettingsFormatTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->path());
    _file = QSettings().fileName();
    _lock = _file + QStringLiteral(".lock");
    QVERIFY(QDir().mkpath(QFileInfo(_file).absolutePath()));
}

void TavSettingsFormatTest::_writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A lock taken at once is what the first write needs not to wait: Qt's
// settings take the lock the same way, but wait till it is stale.
void TavSettingsFormatTest::deadLockDoesNotHoldTheFirstWrite_data()
{
    QTest::addColumn<QByteArray>("lock");

    // As a kill between making the lock file and writing its owner leaves it.
    QTest::newRow("empty lock file") << QByteArray();
    QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
    QVERIFY(pidMax.open(QIODevice::ReadOnly));
    bool ok = false;
    const qint64 goneProcess = pidMax.readAll().trimmed().toLongLong(&ok) + 1;
    QVERIFY(ok);
    QTest::newRow("lock naming a process that is gone")
        << QByteArray::number(goneProcess) + "\nOrvane\n" + QSysInfo::machineHostName().toUtf8() + "\n";
}

void TavSettingsFormatTest::deadLockDoesNotHoldTheFirstWrite()
{
    QFETCH(QByteArray, lock);
    _writeFile(_file, "[General]\nkept=1\n");
    _writeFile(_lock, lock);

    TavSettingsFormat::removeDeadLock(_file);
    {
        QLockFile firstWrite(_lock);
        QVERIFY(firstWrite.tryLock(0));
    }
    QSettings settings;
    settings.setValue(QStringLiteral("changed"), 2);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(fileContents(_file), QByteArray("[General]\nchanged=2\nkept=1\n"));
}

// Held by another object of this process, as a live program holds it.
void TavSettingsFormatTest::lockOfALiveHolderIsRespected()
{
    QLockFile holder(_lock);
    QVERIFY(holder.tryLock(0));

    TavSettingsFormat::removeDeadLock(_file);
    QVERIFY(QFile::exists(_lock));
    QLockFile other(_lock);
    QVERIFY(!other.tryLock(0));
    holder.unlock();
    QVERIFY(other.tryLock(0));
}

// Lines Qt reads, which the program leaves out, are named at start and stay
// in the file, which Qt then reads as before plus the change.
void TavSettingsFormatTest::handEditedLinesSurviveAWrite()
{
    const QByteArray edited("[General]\nkept=1\nraw space key=1\nunknownEscape=a\\qb\n[Group]\nx=2\n");
    _writeFile(_file, edited);
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("kept")), QVariant("1"));
    QCOMPARE(TavSettingsFormat::takeUnreadLines(_file),
             QStringList({QStringLiteral("raw space key (line 3: a key holds a character that is always escaped)"),
                          QStringLiteral("unknownEscape (line 4: an unknown escape)")}));

    settings.setValue(QStringLiteral("new"), 3);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QVariantMap expected = nextStartSettings(edited);
    expected.insert(QStringLiteral("new"), QStringLiteral("3"));
    QCOMPARE(nextStartSettings(fileContents(_file)), expected);
}

void TavSettingsFormatTest::keySetAfterAHandEditReadsAsSet_data()
{
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QString>("key");

    QTest::newRow("unknown escape") << QByteArray("[General]\nkept=1\nunknownEscape=a\\qb\n") << "unknownEscape";
    QTest::newRow("key with raw spaces") << QByteArray("[General]\nkept=1\nraw space key=1\n") << "raw space key";
    QTest::newRow("after a line the program reads")
        << QByteArray("[Group]\nkey=1\nkey=a\\qb\n[Other]\nkept=1\n") << "Group/key";
}

// The hand-edited line for a key gives way to the value the pilot set: kept
// after it, it is what Qt reads for the key, and the start names it again.
void TavSettingsFormatTest::keySetAfterAHandEditReadsAsSet()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, key);
    _writeFile(_file, edited);
    QSettings settings;
    QVERIFY(!TavSettingsFormat::takeUnreadLines(_file).isEmpty());

    settings.setValue(key, QStringLiteral("set"));
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QVariantMap expected = nextStartSettings(edited);
    expected.insert(key, QStringLiteral("set"));
    QCOMPARE(nextStartSettings(fileContents(_file)), expected);
    QList<TavSettingsIniCodec::Fault> faults;
    TavSettingsIniCodec::read(fileContents(_file), faults);
    QVERIFY(faults.isEmpty());
}

void TavSettingsFormatTest::fileTooLargeToReadIsKept_data()
{
    QTest::addColumn<int>("namesTaken");
    QTest::addColumn<bool>("danglingLinks");

    QTest::newRow("first name free") << 0 << false;
    QTest::newRow("first name taken by a dangling link") << 1 << true;
    QTest::newRow("first names taken by earlier files") << TavSettingsFormat::setAsideNames - 1 << false;
    QTest::newRow("every name taken") << TavSettingsFormat::setAsideNames << false;
}

// One large value makes a file larger than the program reads. It is never
// replaced by the next write: moved aside and told, or kept where it is with
// every write refused.
void TavSettingsFormatTest::fileTooLargeToReadIsKept()
{
    QFETCH(int, namesTaken);
    QFETCH(bool, danglingLinks);
    const QByteArray large =
        "[General]\nkept=1\nlarge=" + QByteArray(TavSettingsIniCodec::maxFileBytes, 'x') + "\nlast=2\n";
    _writeFile(_file, large);
    const QByteArray earlier("an earlier file moved aside");
    for (int i = 1; i <= namesTaken; ++i) {
        const QString name = QStringLiteral("%1.too-large-%2").arg(_file).arg(i);
        if (danglingLinks) {
            QVERIFY(QFile::link(_dir->filePath(QStringLiteral("nowhere")), name));
        } else {
            _writeFile(name, earlier);
        }
    }
    const bool movable = namesTaken < TavSettingsFormat::setAsideNames;
    const QString aside = QStringLiteral("%1.too-large-%2").arg(_file).arg(namesTaken + 1);

    QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("kept")));
    const QString tooLarge = QStringLiteral("the file is larger than %1 bytes").arg(TavSettingsIniCodec::maxFileBytes);
    QCOMPARE(TavSettingsFormat::takeUnreadLines(_file),
             QStringList(movable ? QStringLiteral("all of them (%1; it is kept as %2, and the settings start from "
                                                  "their defaults)")
                                       .arg(tooLarge, aside)
                                 : QStringLiteral("all of them (%1 and cannot be moved aside: File exists; it is "
                                                  "kept as it is, and no setting is saved)")
                                       .arg(tooLarge)));

    settings.setValue(QStringLiteral("new"), 3);
    settings.sync();
    if (movable) {
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(fileContents(_file), QByteArray("[General]\nnew=3\n"));
        QVERIFY(fileContents(aside) == large);
    } else {
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(TavSettingsFormat::lastWrite().error, tooLarge + QStringLiteral(" and is kept as it is"));
        QVERIFY(fileContents(_file) == large);
    }
    for (int i = 1; i <= namesTaken; ++i) {
        const QString name = QStringLiteral("%1.too-large-%2").arg(_file).arg(i);
        QVERIFY(danglingLinks ? QFileInfo(name).isSymLink() : fileContents(name) == earlier);
    }
}

void TavSettingsFormatTest::fileRemovedMeanwhileIsWrittenAfresh_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("namesTaken");
    QTest::addColumn<bool>("emptied");

    const QByteArray large = "[General]\nlarge=" + QByteArray(TavSettingsIniCodec::maxFileBytes, 'x') + "\n";
    QTest::newRow("too large, every name taken, removed") << large << TavSettingsFormat::setAsideNames << false;
    QTest::newRow("too large, every name taken, emptied") << large << TavSettingsFormat::setAsideNames << true;
    QTest::newRow("hand-edited, removed") << QByteArray("[General]\nkept=1\nraw space key=1\n") << 0 << false;
}

// Qt reads no file that is gone or empty: what the last read of the file
// left out or refused no longer stands, as the pilot who moved the file away
// to save the settings expects.
void TavSettingsFormatTest::fileRemovedMeanwhileIsWrittenAfresh()
{
    QFETCH(QByteArray, text);
    QFETCH(int, namesTaken);
    QFETCH(bool, emptied);
    _writeFile(_file, text);
    for (int i = 1; i <= namesTaken; ++i) {
        _writeFile(QStringLiteral("%1.too-large-%2").arg(_file).arg(i), "an earlier file moved aside");
    }
    QSettings settings;
    QVERIFY(!TavSettingsFormat::takeUnreadLines(_file).isEmpty());

    if (emptied) {
        _writeFile(_file, QByteArray());
    } else {
        QVERIFY(QFile::remove(_file));
    }
    settings.setValue(QStringLiteral("new"), 3);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(fileContents(_file), QByteArray("[General]\nnew=3\n"));
}

TAV_REGISTER_TEST(TavSettingsFormatTest)
#include "TavSettingsFormatTest.moc"
