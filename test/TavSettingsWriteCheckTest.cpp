#include "TavSettingsWriteCheck.h"

#include "FileContents.h"
#include "FileSizeLimit.h"
#include "NextStartSettings.h"
#include "RefusedSync.h"
#include "TavSettingsFormat.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int settingsKeyCount = 100;

} // namespace

// The program's settings file, about a hundred keys as a pilot's, written
// by whichever class changes a setting, on a disk that fills.
class TavSettingsWriteCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedWriteKeepsEveryKey_data();
    void failedWriteKeepsEveryKey();
    void writeOfAnyClassIsToldOncePerFailure();
    void unchangedValuesOnAFullDiskAreNoFailure();
    void unreadLinesAreToldOnce();

private:
    // A change the way a settings fact or a comm link makes it: its
    // settings object goes at once, and writes as it goes.
    static void _change(const QString& key, const QVariant& value);
    void _makeCheck();

    std::unique_ptr<QTemporaryDir> _dir;
    QString _file;
    QVariantMap _earlier;
    QStringList _told;
    std::unique_ptr<TavSettingsWriteCheck> _check;
};

void TavSettingsWriteCheckTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("TavSettingsWriteCheckTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    TavSettingsFormat::install();
}

// Numbers as long as the ones a cut line shortened, groups as the links'
// and the planner's, and Chinese text.
void TavSettingsWriteCheckTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->path());
    _file = QSettings().fileName();
    QCOMPARE(QFileInfo(_file).suffix(), QStringLiteral("ini"));
    _earlier.clear();
    for (int i = 0; i < settingsKeyCount; ++i) {
        const QString number = QString::number(1234567890131LL + qint64(i) * 7919);
        switch (i % 4) {
        case 0:
            _earlier.insert(QStringLiteral("key%1").arg(i, 3, 10, QLatin1Char('0')), number);
            break;
        case 1:
            _earlier.insert(QStringLiteral("LinkConfigurations/Link%1/name").arg(i),
                            QStringLiteral("链路 %1").arg(i));
            break;
        case 2:
            _earlier.insert(QStringLiteral("Units/value%1").arg(i), number + QStringLiteral(".25"));
            break;
        default:
            _earlier.insert(QStringLiteral("Planner/text%1").arg(i), QStringLiteral("a, b; c=%1").arg(i));
        }
    }
    {
        QSettings settings;
        for (auto it = _earlier.cbegin(); it != _earlier.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
    }
    QCOMPARE(nextStartSettings(fileContents(_file)), _earlier);
    _makeCheck();
}

void TavSettingsWriteCheckTest::cleanup()
{
    _check.reset();
}

void TavSettingsWriteCheckTest::_makeCheck()
{
    _told.clear();
    _check = std::make_unique<TavSettingsWriteCheck>([this](const QString& message) { _told.append(message); },
                                                     nullptr);
}

void TavSettingsWriteCheckTest::_change(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
}

// A file-size limit stands in for a disk with room for part of the file;
// the disk may also take every byte and fail only when asked to store them.
void TavSettingsWriteCheckTest::failedWriteKeepsEveryKey_data()
{
    QTest::addColumn<int>("roomPerMille");
    QTest::addColumn<QString>("reason");

    for (int perMille : {100, 200, 300, 400, 500, 600, 700, 800, 900, 990}) {
        QTest::addRow("room for %d per mille of the file", perMille) << perMille << QStringLiteral("File too large");
    }
    QTest::newRow("bytes refused at the sync") << -1 << QStringLiteral("Input/output error");
}

void TavSettingsWriteCheckTest::failedWriteKeepsEveryKey()
{
    QFETCH(int, roomPerMille);
    QFETCH(QString, reason);
    const QByteArray earlier = fileContents(_file);
    QVariantMap changed = _earlier;
    changed.insert(QStringLiteral("key004"), QStringLiteral("99"));
    changed.insert(QStringLiteral("Added/new"), QStringLiteral("新的值"));
    {
        std::unique_ptr<FileSizeLimit> diskFull;
        std::unique_ptr<RefusedSync> refusedSync;
        if (roomPerMille < 0) {
            refusedSync = std::make_unique<RefusedSync>();
        } else {
            diskFull = std::make_unique<FileSizeLimit>(earlier.size() * roomPerMille / 1000);
        }
        _change(QStringLiteral("key004"), changed.value(QStringLiteral("key004")));
        _change(QStringLiteral("Added/new"), changed.value(QStringLiteral("Added/new")));

        // A crash now would leave the file as it was.
        QCOMPARE(fileContents(_file), earlier);
        QVERIFY(!_check->saveNow());
        QVERIFY2(_check->failure().contains(reason), qPrintable(_check->failure()));
        QCOMPARE(_told, QStringList{_check->failure()});
        QVERIFY(_told.first().startsWith(QStringLiteral("Unable to save settings to %1: ").arg(_file)));
        QCOMPARE(fileContents(_file), earlier);
    }
    QCOMPARE(nextStartSettings(fileContents(_file)), _earlier);
    // Room again: what Qt held in memory is written whole.
    QVERIFY(_check->saveNow());
    QCOMPARE(nextStartSettings(fileContents(_file)), changed);
    QCOMPARE(_told.size(), 1);
}

// A file-size limit of 0 stands in for a disk without a free block: Qt
// cannot even make its lock file and never writes. The check finds it
// without being told of the change.
void TavSettingsWriteCheckTest::writeOfAnyClassIsToldOncePerFailure()
{
    QSignalSpy savedSpy(_check.get(), &TavSettingsWriteCheck::savedChanged);
    const QByteArray earlier = fileContents(_file);
    auto diskFull = std::make_unique<FileSizeLimit>(0);
    _change(QStringLiteral("LinkConfigurations/count"), 3);
    QTRY_COMPARE_WITH_TIMEOUT(_told.size(), 1, TavTestWaits::arrivalMs);
    QVERIFY2(_told.first().startsWith(QStringLiteral("Unable to save settings to %1: File too large.").arg(_file)),
             qPrintable(_told.first()));
    QVERIFY(!_check->saved());
    QCOMPARE(savedSpy.count(), 1);
    // Still failing: nothing more is told.
    _change(QStringLiteral("LinkConfigurations/count"), 4);
    QVERIFY(!_check->saveNow());
    QCOMPARE(_told.size(), 1);
    QCOMPARE(fileContents(_file), earlier);

    // Room again: the check writes without another change.
    diskFull.reset();
    QTRY_VERIFY_WITH_TIMEOUT(_check->saved(), TavTestWaits::arrivalMs);
    QCOMPARE(nextStartSettings(fileContents(_file)).value(QStringLiteral("LinkConfigurations/count")), QVariant("4"));
    QCOMPARE(_check->failure(), QString());

    // A later failure is told again.
    diskFull = std::make_unique<FileSizeLimit>(0);
    _change(QStringLiteral("key000"), QStringLiteral("changed again"));
    QTRY_COMPARE_WITH_TIMEOUT(_told.size(), 2, TavTestWaits::arrivalMs);
}

// A start writes values it read back unchanged; a full disk then loses
// nothing and is not told, until a real change could not be written.
void TavSettingsWriteCheckTest::unchangedValuesOnAFullDiskAreNoFailure()
{
    const FileSizeLimit diskFull(0);
    const QStringList keys = _earlier.keys();
    for (int i = 0; i < keys.size(); i += 10) {
        _change(keys.at(i), _earlier.value(keys.at(i)));
    }
    _change(QStringLiteral("key000"), _earlier.value(QStringLiteral("key000")).toLongLong());
    QVERIFY(_check->saveNow());
    QVERIFY(_told.isEmpty());

    _change(QStringLiteral("key000"), QStringLiteral("a real change"));
    QVERIFY(!_check->saveNow());
    QCOMPARE(_told.size(), 1);
}

void TavSettingsWriteCheckTest::unreadLinesAreToldOnce()
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    const QString file = QSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile edited(file);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write("[General]\nkept=1\ncut=\"open\n");
    edited.close();

    _makeCheck();
    QCOMPARE(_told, QStringList{QStringLiteral("Some settings in %1 could not be read and are not used: cut (line 3: "
                                               "a quote is open to the end of the line)")
                                    .arg(file)});
    QCOMPARE(QSettings().value(QStringLiteral("kept")), QVariant("1"));
    QVERIFY(_check->saveNow());
    QCOMPARE(_told.size(), 1);
}

TAV_REGISTER_TEST(TavSettingsWriteCheckTest)
#include "TavSettingsWriteCheckTest.moc"
