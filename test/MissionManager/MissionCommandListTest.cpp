/*
 * Writes small command files into a temporary directory, has MissionCommandList load them in its
 * constructor and checks the ids, the UI infos and the logged warnings. Log capture has to begin
 * before the list is constructed, because loading happens there. The cases run from a complete
 * file, through one that goes bad at its third element, to files that yield nothing at all.
 */
#include "MissionCommandList.h"

#include "../FirmwarePlugin/LogCapture.h"
#include "MissionCommandUIInfo.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Leaves the outer JSON object open after the mavCmdInfo key; _writeFile adds the value and the
// closing brace.
const QByteArray fileHead = R"({"fileType":"MavCmdInfo","version":1,"comment":"test","mavCmdInfo":)";

} // namespace

class MissionCommandListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void completeFileListsItsCommands();
    void badElementKeepsWhatWasReadButNoIds_data();
    void badElementKeepsWhatWasReadButNoIds();
    void laterObjectOfACommandReplacesTheEarlier();
    void badFileLoadsNothing_data();
    void badFileLoadsNothing();

private:
    QString _writeFile(const QByteArray& mavCmdInfo);

    std::unique_ptr<QTemporaryDir> _dir;
    // Counts on through all the tests, since Qt Test uses one object for the whole class, so no
    // two written files share a name.
    int _fileCount = 0;
};

void MissionCommandListTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QString MissionCommandListTest::_writeFile(const QByteArray& mavCmdInfo)
{
    const QString path = _dir->filePath(QStringLiteral("MavCmdInfo%1.json").arg(++_fileCount));
    QFile file(path);
    // A failed write is only logged and the path still returned. The file is closed and flushed
    // when it leaves scope, before a list reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(fileHead + mavCmdInfo + "}") < 0) {
        qWarning() << "Cannot write" << path << file.errorString();
    }
    return path;
}

void MissionCommandListTest::completeFileListsItsCommands()
{
    LogCapture log;
    const MissionCommandList list(_writeFile(R"([{"id":22,"rawName":"MAV_CMD_NAV_TAKEOFF"},
        {"id":16,"rawName":"MAV_CMD_NAV_WAYPOINT"}])"), true, nullptr);
    // The file has 22 before 16, but the ids come back in ascending order.
    QCOMPARE(list.commandIds(), (QList<MAV_CMD>{MAV_CMD_NAV_WAYPOINT, MAV_CMD_NAV_TAKEOFF}));
    QVERIFY(list.getUIInfo(MAV_CMD_NAV_TAKEOFF));
    QCOMPARE(list.getUIInfo(MAV_CMD_NAV_TAKEOFF)->parent(), &list);
    QVERIFY(!list.getUIInfo(MAV_CMD_NAV_LAND));
    QVERIFY(log.warnings().isEmpty());
}

void MissionCommandListTest::badElementKeepsWhatWasReadButNoIds_data()
{
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<bool>("baseList");
    QTest::addColumn<QString>("warning");

    QTest::newRow("not an object") << QByteArray("5") << true << "mavCmdArray should contain objects";
    QTest::newRow("override with rawName") << QByteArray(R"({"id":21,"rawName":"MAV_CMD_NAV_LAND"})") << false
                                           << " Only the full object should specify rawName or friendlyName";
}

void MissionCommandListTest::badElementKeepsWhatWasReadButNoIds()
{
    QFETCH(QByteArray, third);
    QFETCH(bool, baseList);
    QFETCH(QString, warning);

    // Base list elements carry a rawName and override elements must not, so the two good elements
    // are written to suit the list and only the third is at fault.
    const QByteArray first = baseList ? R"({"id":16,"rawName":"A"})" : R"({"id":16})";
    const QByteArray second = baseList ? R"({"id":22,"rawName":"B"})" : R"({"id":22})";
    LogCapture log;
    const MissionCommandList list(_writeFile("[" + first + "," + second + "," + third + "]"), baseList, nullptr);
    QVERIFY(list.getUIInfo(MAV_CMD_NAV_WAYPOINT));
    QVERIFY(list.getUIInfo(MAV_CMD_NAV_TAKEOFF));
    QVERIFY(!list.getUIInfo(MAV_CMD_NAV_LAND));
    // The infos read before the bad element can still be looked up, but the id list stays empty:
    // it is filled only when the whole file has been read.
    QVERIFY(list.commandIds().isEmpty());
    QCOMPARE(log.lines(QtWarningMsg, warning, QStringLiteral("MissionCommandsLog")).count(), 1);
}

void MissionCommandListTest::laterObjectOfACommandReplacesTheEarlier()
{
    const MissionCommandList list(_writeFile(R"([{"id":176,"rawName":"MAV_CMD_DO_SET_MODE","friendlyName":"Set mode"},
        {"id":176,"rawName":"MAV_CMD_DO_SET_MODE","friendlyName":"Set flight mode"}])"), true, nullptr);
    // Two objects with id 176 give one id, and the friendly name is the later one.
    QCOMPARE(list.commandIds(), QList<MAV_CMD>{MAV_CMD_DO_SET_MODE});
    QCOMPARE(list.getUIInfo(MAV_CMD_DO_SET_MODE)->friendlyName(), QStringLiteral("Set flight mode"));
}

void MissionCommandListTest::badFileLoadsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");

    QTest::newRow("mavCmdInfo not array") << QByteArray(R"({"id":16})") << "mavCmdInfo not array";
    QTest::newRow("missing file") << QByteArray() << "Internal Error: ";
}

void MissionCommandListTest::badFileLoadsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);

    // Empty content stands for the missing file: the path points into the new directory at a name
    // that is never written.
    const QString path = content.isEmpty() ? _dir->filePath(QStringLiteral("none.json")) : _writeFile(content);
    LogCapture log;
    const MissionCommandList list(path, true, nullptr);
    QVERIFY(list.commandIds().isEmpty());
    QVERIFY(!list.getUIInfo(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE(log.lines(QtWarningMsg, warning, QStringLiteral("MissionCommandsLog")).count(), 1);

    // No file name, no load and no warning.
    LogCapture quiet;
    const MissionCommandList none(QString(), true, nullptr);
    QVERIFY(quiet.warnings().isEmpty());
}

TAV_REGISTER_TEST(MissionCommandListTest)
#include "MissionCommandListTest.moc"
