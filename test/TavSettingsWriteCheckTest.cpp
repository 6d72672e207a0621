#include "TavSettingsWriteCheck.h"

#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray settingsFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The settings file of the program, written as the settings facts write it,
// on a disk that fills.
class TavSettingsWriteCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failedWriteIsToldOncePerFailure();

private:
    // A change the way a settings fact makes it: its settings object goes at once.
    static void _change(const QString& key, const QString& value);

    std::unique_ptr<QTemporaryDir> _dir;
    QString _file;
    QStringList _told;
    std::unique_ptr<TavSettingsWriteCheck> _check;
};

void TavSettingsWriteCheckTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("TavSettingsWriteCheckTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TavSettingsWriteCheckTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->path());
    _file = QSettings().fileName();
    _told.clear();
    _check = std::make_unique<TavSettingsWriteCheck>([this](const QString& message) { _told.append(message); },
                                                     nullptr);
}

void TavSettingsWriteCheckTest::_change(const QString& key, const QString& value)
{
    QSettings settings;
    settings.setValue(key, value);
}

// A file-size limit of 0 stands in for a disk without a free block: Qt
// then keeps the earlier file and reports the failure. (Where part of the
// new file still fits, Qt 5.15 renames the cut file over the earlier one and
// reports success; no status can tell that.)
void TavSettingsWriteCheckTest::failedWriteIsToldOncePerFailure()
{
    _change(QStringLiteral("kept"), QStringLiteral("the value written before"));
    const QByteArray earlier = settingsFileBytes(_file);
    QVERIFY(earlier.contains("the value written before"));
    const QString longValue(4096, QLatin1Char('x'));

    auto diskFull = std::make_unique<FileSizeLimit>(0);
    _change(QStringLiteral("changed"), longValue);
    _check->written();
    QTRY_COMPARE_WITH_TIMEOUT(_told.size(), 1, TavTestWaits::arrivalMs);
    QVERIFY2(_told.first().startsWith(QStringLiteral("Unable to save settings to %1.").arg(_file)),
             qPrintable(_told.first()));
    // Still failing: nothing more is told, and the file keeps what it held.
    _change(QStringLiteral("changedAgain"), longValue);
    _check->check();
    QCOMPARE(_told.size(), 1);
    QCOMPARE(settingsFileBytes(_file), earlier);

    // Writable again: what could not be written is written now.
    diskFull.reset();
    _check->check();
    QCOMPARE(_told.size(), 1);
    QVERIFY(settingsFileBytes(_file).contains("changedAgain=" + longValue.toLatin1()));

    // A later failure is told again.
    diskFull = std::make_unique<FileSizeLimit>(0);
    _change(QStringLiteral("changedOnceMore"), longValue);
    _check->check();
    QCOMPARE(_told.size(), 2);
}

TAV_REGISTER_TEST(TavSettingsWriteCheckTest)
#include "TavSettingsWriteCheckTest.moc"
