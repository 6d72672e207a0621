/*
 * Checks that a log replay configuration keeps its file name when it is set, saved and loaded, or
 * copied. Each case builds its own configurations on the stack, so the cases share no state and
 * can run in any order. Settings go to an ini file in a temporary directory, away from the
 * application's own settings.
 */
#include "LogReplayLinkConfiguration.h"
#include "TCPConfiguration.h"
#include "TavTestRegistry.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class LogReplayLinkConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void fileNameSignalsOnlyOnChange();
    void savedFileNameLoadsBack();
    void copiesCarryTheFileName();
    void copyFromAnotherKindKeepsTheFileName();
};

void LogReplayLinkConfigurationTest::fileNameSignalsOnlyOnChange()
{
    LogReplayLinkConfiguration config(QStringLiteral("replay"));
    QCOMPARE(config.type(), LinkConfiguration::LinkType::TypeLogReplay);
    QVERIFY(config.logFilename().isEmpty());
    QSignalSpy spy(&config, &LogReplayLinkConfiguration::fileNameChanged);

    // The second, equal write has to stay silent, so the count of 1 below covers both calls.
    config.setLogFilename(QStringLiteral("/logs/a.tlog"));
    config.setLogFilename(QStringLiteral("/logs/a.tlog"));

    QCOMPARE(spy.count(), 1);
    // Read by name through the meta-object, which pins the property name, spelled differently from
    // the C++ accessor.
    QCOMPARE(config.property("fileName").toString(), QStringLiteral("/logs/a.tlog"));
}

void LogReplayLinkConfigurationTest::savedFileNameLoadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QString root = QStringLiteral("LinkConfigurations/Link0");
    LogReplayLinkConfiguration saved(QStringLiteral("saved"));
    saved.setLogFilename(QStringLiteral("/logs/flight.tlog"));
    saved.saveSettings(settings, root);
    // Looks at the stored key itself: a key renamed in both saving and loading would still pass
    // the round trip below.
    QCOMPARE(settings.value(root + QStringLiteral("/logFilename")).toString(), QStringLiteral("/logs/flight.tlog"));

    LogReplayLinkConfiguration loaded(QStringLiteral("loaded"));
    loaded.loadSettings(settings, root);
    QCOMPARE(loaded.logFilename(), QStringLiteral("/logs/flight.tlog"));

    // An entry without the key reads as no file.
    loaded.loadSettings(settings, QStringLiteral("LinkConfigurations/Link1"));
    // The object still held flight.tlog from the first load, so loading has to overwrite the name
    // even when the key is absent.
    QVERIFY(loaded.logFilename().isEmpty());
}

void LogReplayLinkConfigurationTest::copiesCarryTheFileName()
{
    LogReplayLinkConfiguration source(QStringLiteral("source"));
    source.setLogFilename(QStringLiteral("/logs/b.tlog"));

    const std::unique_ptr<LinkConfiguration> duplicate(LinkConfiguration::duplicateSettings(&source));
    // Starts under another name, so the name check below shows that copying replaced it.
    LogReplayLinkConfiguration copied(QStringLiteral("other"));
    copied.copyFrom(&source);

    const auto* duplicated = qobject_cast<const LogReplayLinkConfiguration*>(duplicate.get());
    QVERIFY(duplicated);
    QCOMPARE(duplicated->name(), QStringLiteral("source"));
    QCOMPARE(duplicated->logFilename(), QStringLiteral("/logs/b.tlog"));
    QCOMPARE(copied.name(), QStringLiteral("source"));
    QCOMPARE(copied.logFilename(), QStringLiteral("/logs/b.tlog"));
}

void LogReplayLinkConfigurationTest::copyFromAnotherKindKeepsTheFileName()
{
    TCPConfiguration tcp(QStringLiteral("tcp"));
    LogReplayLinkConfiguration replay(QStringLiteral("replay"));
    replay.setLogFilename(QStringLiteral("/logs/c.tlog"));

    // Has to come before the copy. Qt Test also fails the case if this warning never appears.
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    replay.copyFrom(&tcp);

    QCOMPARE(replay.name(), QStringLiteral("tcp"));
    QCOMPARE(replay.logFilename(), QStringLiteral("/logs/c.tlog"));
}

TAV_REGISTER_TEST(LogReplayLinkConfigurationTest)
#include "LogReplayLinkConfigurationTest.moc"
