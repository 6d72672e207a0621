/*
 * Drives a MavlinkConsoleController from both ends. Most cases push shell output straight into its
 * receive handler and compare the rows, the rich text or the history at once, without waiting. The
 * last two go through a simulated vehicle that is connected once for the whole class: they look at
 * the serial control messages that reach it, or let its simulated shell answer. A fresh console is
 * made for each case, but the vehicle keeps its messages and commands from case to case, so those
 * tests must first set themselves apart from what earlier consoles sent.
 */
#include "MavlinkConsoleController.h"

#include "ConnectedSimulatedVehicle.h"
#include "MAVLinkLib.h"
#include "TavApplication.h"
#include "TavPalette.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "MultiVehicleManager.h"
#include "SimulatedShell.h"
#include "SimulatedVehicle.h"
#include "VehicleTestHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

namespace {

constexpr uint8_t shell = SERIAL_CONTROL_DEV_SHELL;
constexpr int deliveryWaitMs = TavTestWaits::arrivalMs;
// Packets of the shell's block size, each ending inside an escape.
constexpr int escapeEndedPackets = 1000;
// Leaves room for the K in front and the ESC [ behind: 1 + 67 + 2 fills the 70 bytes of a block.
constexpr int escapeEndedTextBytes = MavlinkConsoleController::blockSize - 3;
// Expected on every block that carries a command; the block that releases the shell has no flags
// at all.
constexpr int sendFlags = SERIAL_CONTROL_FLAG_EXCLUSIVE | SERIAL_CONTROL_FLAG_RESPOND | SERIAL_CONTROL_FLAG_MULTI;

} // namespace

// The console's side of the shell: output drawn with its escape sequences,
// the line limit, the rich text, the history and pasting.
class MavlinkConsoleControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void output_data();
    void output();
    void packetsEndingInsideEscapesShowAtOnce();
    void homeAndClear();
    void keepsTheLast500Lines();
    void warningsAndErrorsInColour();
    void history();
    void pasteSendsCompleteLines();
    void commandsGoOutIn70ByteBlocksAndTheShellIsReleased();
    void shellAnswersCommands_data();
    void shellAnswersCommands();

private:
    // Hands the data over directly, so the result can be compared as soon as the call returns. The
    // device can be changed to stand for output that is not the shell's.
    void _receive(const QByteArray& data, uint8_t device = shell) { _console->_receiveData(device, 0, 0, 0, data); }

    // Members are destroyed from the last to the first, so the console goes before its engine and
    // the engine before the vehicle.
    std::unique_ptr<ConnectedSimulatedVehicle> _vehicle;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<MavlinkConsoleController> _console;
};

void MavlinkConsoleControllerTest::initTestCase()
{
    _vehicle = std::make_unique<ConnectedSimulatedVehicle>();
    QVERIFY(_vehicle->connect());
    // A successful connect() is not enough: the consoles made in init() are to find this vehicle
    // as the active one.
    QTRY_COMPARE_WITH_TIMEOUT(VehicleTestHelpers::multiVehicleManager()->activeVehicle(), _vehicle->vehicle(),
                              deliveryWaitMs);
}

void MavlinkConsoleControllerTest::cleanupTestCase()
{
    _vehicle.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void MavlinkConsoleControllerTest::init()
{
    _engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(_engine.get());
    // Creating the console from QML also checks that its type is registered under this import. The
    // object has no parent, so the test owns it and deletes it through _console.
    component.setData("import Tavrion.Controllers 1.0\nMavlinkConsoleController {}", QUrl());
    _console.reset(qobject_cast<MavlinkConsoleController*>(component.create()));
    QVERIFY2(_console, qPrintable(component.errorString()));
}

void MavlinkConsoleControllerTest::cleanup()
{
    // The console was created by the engine's component, so it has to go first.
    _console.reset();
    _engine.reset();
}

void MavlinkConsoleControllerTest::output_data()
{
    // Each row gives the packets in order of arrival and all rows shown afterwards. A trailing
    // empty string is the row that a newline has just opened.
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("partial line") << QList<QByteArray>{"abc"} << QStringList{"abc"};
    QTest::newRow("line continued") << QList<QByteArray>{"abc", "def\n"} << QStringList{"abcdef", ""};
    // Only an escape cut by the packet boundary waits; the text before it
    // shows at once.
    QTest::newRow("ESC held") << QList<QByteArray>{"ab\x1b"} << QStringList{"ab"};
    QTest::newRow("ESC [ held") << QList<QByteArray>{"ab\x1b["} << QStringList{"ab"};
    QTest::newRow("ESC [ 2 held") << QList<QByteArray>{"ab\x1b[2"} << QStringList{"ab"};
    // The K completes the erase to the end of the line. The cursor already stands at the end, so
    // nothing is lost and cd follows ab.
    QTest::newRow("held ESC [ completed, text around it")
        << QList<QByteArray>{"ab\x1b[", "Kcd\n"} << QStringList{"abcd", ""};
    // 0xC3 asks for a second byte, but ESC cannot be one: the lone byte turns into U+FFFD and the
    // escape still works.
    QTest::newRow("invalid lead byte before a whole escape")
        << QList<QByteArray>{"ab\xc3\x1b[K", "cd\n"} << QStringList{"ab\ufffdcd", ""};
    QTest::newRow("sequence split across packets")
        << QList<QByteArray>{"ab\x1b", "[Kc\n"} << QStringList{"abc", ""};
    // Only ESC and the character after it are dropped, so the B stays as text.
    QTest::newRow("other escape's two characters dropped")
        << QList<QByteArray>{"a\x1b(Bb\nc"} << QStringList{"aBb", "c"};
    QTest::newRow("other escape at the end of a line") << QList<QByteArray>{"a\x1b(\nc"} << QStringList{"a", "c"};
    // The packet from device 0 that output() sends ahead of each row is the only input here, and
    // it must not even open a row.
    QTest::newRow("other device ignored") << QList<QByteArray>{} << QStringList{};

    // An escape the newline cuts off can never complete: it is dropped and
    // the output after it shows.
    QTest::newRow("ESC before a newline") << QList<QByteArray>{"a\x1b\nb\n", "more output\n", "nsh> "}
                                          << QStringList{"a", "b", "more output", "nsh> "};
    // The held ESC meets its newline only in the next packet, and must be given up there just as
    // within one packet.
    QTest::newRow("ESC ending a packet, newline next")
        << QList<QByteArray>{"a\x1b", "\nb\n", "nsh> "} << QStringList{"a", "b", "nsh> "};
    QTest::newRow("ESC [ before a newline") << QList<QByteArray>{"a\x1b[\nb"} << QStringList{"a", "b"};
    QTest::newRow("ESC [ 2 before a newline") << QList<QByteArray>{"a\x1b[2\nb"} << QStringList{"a", "b"};

    // Columns count characters; a character cut by a packet boundary waits
    // for the rest of its bytes.
    QTest::newRow("non-ASCII before a packet boundary")
        << QList<QByteArray>{"temp\xc3\xa9", "rature 25C\n"} << QStringList{"temp\u00e9rature 25C", ""};
    QTest::newRow("character split across packets")
        << QList<QByteArray>{"temp\xc3", "\xa9rature\n"} << QStringList{"temp\u00e9rature", ""};
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the escape \x80.
    QTest::newRow("four-byte character split three ways") << QList<QByteArray>{"a\xf0\x9f", "\x98", "\x80" "b\n"}
                                                          << QStringList{QString::fromUtf8("a\xf0\x9f\x98\x80" "b"), ""};
    // The x lands in column 1 and the erase starts in column 2, so both characters survive.
    QTest::newRow("erase to end after non-ASCII")
        << QList<QByteArray>{"\xc3\xa9", "x\x1b[K\n"} << QStringList{"\u00e9x", ""};
    // Neither escape moves the cursor sideways: it stays in column 3, and the blanked row is
    // padded with three spaces before the x.
    QTest::newRow("text after a clear keeps its column")
        << QList<QByteArray>{"abc\x1b[H", "\x1b[2Jx\n"} << QStringList{"   x", ""};
    // 172 bytes make packets of 70, 70 and 32. The first ends with 0xC3 and the second starts with
    // 0xA9, so the cut runs through the one accented letter.
    QByteArray longLine = QByteArray(69, 'a') + "\xc3\xa9" + QByteArray(100, 'b') + "\n";
    QList<QByteArray> shellPackets;
    for (int offset = 0; offset < longLine.size(); offset += MavlinkConsoleController::blockSize) {
        shellPackets.append(longLine.mid(offset, MavlinkConsoleController::blockSize));
    }
    QTest::newRow("long line in 70-byte packets, character split")
        << shellPackets << QStringList{QString::fromUtf8(longLine.chopped(1)), ""};
}

void MavlinkConsoleControllerTest::output()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QStringList, lines);

    // Sent before the packets of every row, so a console that listened to other devices would fail
    // them all.
    _receive("from another device\n", 0);
    for (const QByteArray& packet : packets) {
        _receive(packet);
    }

    QCOMPARE(_console->stringList(), lines);
}

void MavlinkConsoleControllerTest::packetsEndingInsideEscapesShowAtOnce()
{
    // Each packet completes the escape the one before cut off and cuts off
    // another: after every packet all its text shows, so no more than the
    // cut escape waits. The line never ends, so it wraps into rows of
    // bounded length instead of growing with every packet.
    const QByteArray text(escapeEndedTextBytes, 'x');
    // Counts the characters on show. A row that is too long gives -1, which no expected count can
    // equal.
    const auto shown = [this] {
        int characters = 0;
        for (const QString& row : _console->stringList()) {
            if (row.size() > MavlinkConsoleController::maxColumns) {
                return -1;
            }
            characters += row.size();
        }
        return characters;
    };
    for (int packet = 0; packet < escapeEndedPackets; ++packet) {
        // The first packet has no escape to complete, so it goes without the K. After packet index
        // 2, for example, 3 * 67 = 201 characters must show.
        _receive((packet ? "K" : "") + text + "\x1b[");
        QCOMPARE(shown(), (packet + 1) * text.size());
    }
    _receive("K\n");
    const QStringList rows = _console->stringList();
    const int total = escapeEndedPackets * text.size();
    // The 67000 characters fill total / maxColumns whole rows; the two more are the row with the
    // remainder and the empty one after the newline. The count holds only while all rows fit into
    // maxLines, since older ones would drop out.
    QCOMPARE(rows.size(), total / MavlinkConsoleController::maxColumns + 2);
    QCOMPARE(rows.first(), QString(MavlinkConsoleController::maxColumns, QLatin1Char('x')));
    QCOMPARE(rows.at(rows.size() - 2), QString(total % MavlinkConsoleController::maxColumns, QLatin1Char('x')));
    QCOMPARE(rows.last(), QString());
}

void MavlinkConsoleControllerTest::homeAndClear()
{
    // The first ESC [ H marks row 1, below top. One and two then fill rows 1 and 2, and the cursor
    // waits in row 3 until the second one takes it back. Clearing blanks the rows but keeps them,
    // so four remain.
    _receive("top\n\x1b[H");
    _receive("one\ntwo\n\x1b[H");
    _receive("\x1b[2Jx\n");

    // The second ESC [ H returns to the row the first one marked; ESC [ 2 J
    // blanks from there on.
    QCOMPARE(_console->stringList(), (QStringList{"top", "x", "", ""}));
}

void MavlinkConsoleControllerTest::keepsTheLast500Lines()
{
    QByteArray output;
    for (int i = 0; i < 600; ++i) {
        output.append(QByteArray::number(i)).append('\n');
    }
    _receive(output);
    _receive("end");

    const QStringList lines = _console->stringList();
    QCOMPARE(lines.size(), MavlinkConsoleController::maxLines);
    QCOMPARE(lines.first(), QStringLiteral("101"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("599"));
    QCOMPARE(lines.last(), QStringLiteral("end"));
}

void MavlinkConsoleControllerTest::warningsAndErrorsInColour()
{
    // The expected colours are looked up in the palette, so the test holds when the palette
    // changes.
    TavPalette palette;
    palette.setColorGroupEnabled(true);
    _receive("WARN low <battery>\nERROR\tgps\nno WARN here\n");

    const QStringList rich = _console->text().split("<br>");
    // Only the leading word is coloured. Angle brackets are escaped, or the rich text would take
    // <battery> for a tag, and spaces become non-breaking ones.
    QCOMPARE(rich.at(0), QStringLiteral("<font color=\"%1\">WARN</font>&nbsp;low&nbsp;&lt;battery&gt;")
                             .arg(palette.colorOrange().name()));
    // The tab turns into four spaces, not the three that would reach column 8.
    QCOMPARE(rich.at(1), QStringLiteral("<font color=\"%1\">ERROR</font>&nbsp;&nbsp;&nbsp;&nbsp;gps")
                             .arg(palette.colorRed().name()));
    // A WARN further along the line is ordinary text.
    QCOMPARE(rich.at(2), QStringLiteral("no&nbsp;WARN&nbsp;here"));
}

void MavlinkConsoleControllerTest::history()
{
    // The repeated ls is stored once, so the history holds ls and top.
    _console->sendCommand("ls");
    _console->sendCommand("ls");
    _console->sendCommand("top");

    QCOMPARE(_console->historyUp("typed"), QStringLiteral("top"));
    QCOMPARE(_console->historyUp("typed"), QStringLiteral("ls"));
    // Beyond the oldest entry the text passed in comes back, and the position stays on ls.
    QCOMPARE(_console->historyUp("typed"), QStringLiteral("typed"));
    QCOMPARE(_console->historyDown("typed"), QStringLiteral("top"));
    // One step past the newest entry gives an empty line; a further step gives back the text
    // passed in.
    QCOMPARE(_console->historyDown("typed"), QString());
    QCOMPARE(_console->historyDown("typed"), QStringLiteral("typed"));
}

void MavlinkConsoleControllerTest::pasteSendsCompleteLines()
{
    QGuiApplication::clipboard()->setText("a\nb\nc");

    // The x stands for text already in the input line. It joins the first pasted line, so xa and b
    // are sent, and c, which has no newline, is returned for further editing.
    QCOMPARE(_console->handleClipboard("x"), QStringLiteral("c"));

    // The complete lines went through the history.
    QCOMPARE(_console->historyUp(QString()), QStringLiteral("b"));
    QCOMPARE(_console->historyUp(QString()), QStringLiteral("xa"));
}

void MavlinkConsoleControllerTest::commandsGoOutIn70ByteBlocksAndTheShellIsReleased()
{
    SimulatedVehicle* simulated = _vehicle->simulated();
    simulated->clearReceivedMessages();
    // With the newline that sendCommand() adds, 151 bytes go out as 70 + 70 + 11.
    const QString command(150, QLatin1Char('c'));

    _console->sendCommand(command);
    // Destroying the console sends the release, a fourth block with neither data nor flags.
    _console.reset();

    // Earlier consoles' blocks may still be on their way; this one's come last.
    const auto lastBlocks = [simulated] {
        QList<mavlink_serial_control_t> blocks;
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_SERIAL_CONTROL)) {
            mavlink_serial_control_t control{};
            mavlink_msg_serial_control_decode(&message, &control);
            blocks.append(control);
        }
        return blocks.mid(qMax(0, blocks.size() - 4));
    };
    // No command in the cases above starts with c, so a c at the head of the last four means that
    // all three command blocks and the release have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(lastBlocks().size() == 4 && lastBlocks().first().data[0] == 'c', deliveryWaitMs);
    const QList<mavlink_serial_control_t> blocks = lastBlocks();
    const QList<int> counts{70, 70, 11, 0};
    const QList<int> flags{sendFlags, sendFlags, sendFlags, 0};
    QByteArray sent;
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(int(blocks[i].device), int(shell));
        QCOMPARE(int(blocks[i].count), counts[i]);
        QCOMPARE(int(blocks[i].flags), flags[i]);
        QCOMPARE(int(blocks[i].target_system), int(ConnectedSimulatedVehicle::systemId));
        // The data array has a fixed size; only its first count bytes belong to the command.
        sent.append(reinterpret_cast<const char*>(blocks[i].data), blocks[i].count);
    }
    QCOMPARE(sent, (command + "\n").toLatin1());
}

void MavlinkConsoleControllerTest::shellAnswersCommands_data()
{
    QTest::addColumn<int>("packetSize");

    QTest::newRow("whole packets") << 70;
    // Lines and escape sequences cut into pieces of every length.
    QTest::newRow("2-byte packets") << 2;
    QTest::newRow("3-byte packets") << 3;
}

void MavlinkConsoleControllerTest::shellAnswersCommands()
{
    QFETCH(int, packetSize);

    // Earlier cases' commands may still be on their way; once a line sent
    // now has arrived, they all have, and the shell answers only this case.
    SimulatedVehicle* simulated = _vehicle->simulated();
    simulated->clearReceivedMessages();
    // The shell is made available only after this line has arrived, so sync itself gets no answer
    // that could mix with the expected rows.
    _console->sendCommand("sync");
    const auto syncArrived = [simulated] {
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_SERIAL_CONTROL)) {
            mavlink_serial_control_t control{};
            mavlink_msg_serial_control_decode(&message, &control);
            // The data is not zero-terminated, so the comparison has to go by count.
            if (QByteArray(reinterpret_cast<const char*>(control.data), control.count) == "sync\n") return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(syncArrived(), deliveryWaitMs);

    // Hides the device constant of the same name for the rest of this function.
    SimulatedShell* shell = simulated->shell();
    shell->setAvailable(true);
    shell->setPacketSize(packetSize);
    // ESC [ K has nothing to erase at the end of the line, and ESC ( is dropped, which leaves
    // progress 50% done.
    shell->setOutput("status", "WARN battery <low>\nERROR gps lost\nprogress 50%\x1b[K\x1b( done\n");

    _console->sendCommand("status");
    _console->sendCommand("reboot now");

    // The first row has no prompt because none was printed before it. The prompt that follows the
    // output of status shares its row with the next command.
    const QStringList expected{"status",           "WARN battery <low>", "ERROR gps lost", "progress 50% done",
                               "nsh> reboot now", "nsh: reboot now: command not found", "nsh> "};
    QTRY_COMPARE_WITH_TIMEOUT(_console->stringList(), expected, deliveryWaitMs);
    // The shell is shared by all rows of the table and keeps their commands, so only the last two
    // are compared.
    QCOMPARE(shell->commands().mid(shell->commands().size() - 2), (QByteArrayList{"status", "reboot now"}));

    TavPalette palette;
    palette.setColorGroupEnabled(true);
    const QStringList rich = _console->text().split("<br>");
    QCOMPARE(rich.at(1), QStringLiteral("<font color=\"%1\">WARN</font>&nbsp;battery&nbsp;&lt;low&gt;")
                             .arg(palette.colorOrange().name()));
    QCOMPARE(rich.at(2), QStringLiteral("<font color=\"%1\">ERROR</font>&nbsp;gps&nbsp;lost")
                             .arg(palette.colorRed().name()));

    _console.reset();
    QTRY_VERIFY_WITH_TIMEOUT(shell->released(), deliveryWaitMs);
    // Switched off again, so that the sync line of the next row goes unanswered.
    shell->setAvailable(false);
}

TAV_REGISTER_APP_TEST(MavlinkConsoleControllerTest)
#include "MavlinkConsoleControllerTest.moc"
