/*
 * Presents a vehicle's shell as a list of text lines. Bytes from _receiveData collect in
 * _incoming, are cut at newlines, lose their escape sequences in _processEscapes and reach the
 * rows through _write and _writeRow. These share a cursor row and column, plus a home row that is
 * -1 until the shell sets one. In the other direction, sendCommand records history and hands the
 * text to _sendSerialData, which splits it into SERIAL_CONTROL messages. A change of vehicle
 * empties the screen and resets the cursor but keeps the command history.
 */
#include "MavlinkConsoleController.h"

#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavPalette.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstring>

TAV_LOGGING_CATEGORY(MavlinkConsoleLog, "MavlinkConsoleLog")

namespace {

constexpr char escape = 27;
constexpr uint8_t shellDevice = SERIAL_CONTROL_DEV_SHELL;
constexpr uint8_t sendFlags = SERIAL_CONTROL_FLAG_EXCLUSIVE | SERIAL_CONTROL_FLAG_RESPOND | SERIAL_CONTROL_FLAG_MULTI;

// The bytes at the end of data that begin a UTF-8 sequence without
// finishing it; 0 when the last character is whole.
int incompleteUtf8Tail(const QByteArray& data)
{
    // Looks back from the end for the last lead byte. If data ends in E2 82, the second step finds
    // E2, which announces 3 bytes where only 2 are present, so 2 is returned. With E2 82 AC the
    // sequence is whole and the result is 0.
    constexpr int maxSequenceLength = 4;
    for (int back = 1; back <= qMin(maxSequenceLength, data.size()); ++back) {
        const auto byte = static_cast<uint8_t>(data.at(data.size() - back));
        if ((byte & 0xC0) == 0x80) {
            continue; // continuation byte: its lead byte is further back
        }
        const int length = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    // Reached for empty data or for four continuation bytes in a row; neither can be completed by
    // waiting, so nothing is held back.
    return 0;
}

// Expects a line that is already HTML-escaped, because the result contains markup. Only a word at
// the very start of the line is coloured.
QString richPrefix(const QString& line, const QString& word, const QString& color)
{
    if (!line.startsWith(word)) {
        return line;
    }
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(color, word) + line.mid(word.size());
}

} // namespace

MavlinkConsoleController::MavlinkConsoleController(QObject* parent)
    : MavlinkConsoleController(tavApp()->toolbox()->multiVehicleManager(), tavApp()->toolbox()->mavlinkProtocol(),
                               parent)
{
}

MavlinkConsoleController::MavlinkConsoleController(MultiVehicleManager* vehicles, MAVLinkProtocol* protocol,
                                                   QObject* parent)
    : QStringListModel(parent)
    , _protocol(protocol)
    , _palette(new TavPalette(this))
{
    _palette->setColorGroupEnabled(true);
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &MavlinkConsoleController::_setActiveVehicle);
    // The signal reports later changes only, so a vehicle that is already active has to be taken
    // over here.
    _setActiveVehicle(vehicles->activeVehicle());
}

MavlinkConsoleController::~MavlinkConsoleController()
{
    // Releases the shell for the next client.
    if (_vehicle) {
        _sendSerialData(QByteArray(), true);
    }
}

void MavlinkConsoleController::_setActiveVehicle(Vehicle* vehicle)
{
    // The former vehicle is disconnected first, otherwise its output would mix with that of the
    // new one.
    for (const QMetaObject::Connection& connection : qAsConst(_connections)) {
        disconnect(connection);
    }
    _connections.clear();
    _vehicle = vehicle;
    // Without a vehicle the last output stays readable; the screen is cleared only when another
    // vehicle takes over.
    if (!vehicle) {
        return;
    }
    _incoming.clear();
    setStringList({});
    _cursorRow = 0;
    _cursorColumn = 0;
    _homeRow = -1;
    _connections.append(
        connect(vehicle, &Vehicle::mavlinkSerialControl, this, &MavlinkConsoleController::_receiveData));
}

// A command of several lines becomes one history entry per line but is sent as a whole. Empty
// lines and a repeat of the latest entry are not recorded.
void MavlinkConsoleController::sendCommand(const QString& command)
{
    for (const QString& piece : command.split(QLatin1Char('\n'))) {
        if (piece.isEmpty()) {
            continue;
        }
        if (_history.isEmpty() || _history.last() != piece) {
            if (_history.size() >= maxHistory) {
                _history.removeFirst();
            }
            _history.append(piece);
        }
        // An index equal to the size means that no entry is being recalled, so the next historyUp
        // gives the latest one.
        _historyIndex = _history.size();
    }
    _sendSerialData((command + QLatin1Char('\n')).toLocal8Bit(), false);
    // Forgetting the home row makes the next cursor-home sequence mark the current row, so a
    // program that redraws itself does so below the earlier output.
    _homeRow = -1;
}

QString MavlinkConsoleController::historyUp(const QString& current)
{
    if (_historyIndex <= 0) {
        return current;
    }
    --_historyIndex;
    return _history.value(_historyIndex);
}

// Stepping past the latest entry gives an empty line, since value() returns an empty string there.
// With 3 entries, going from index 2 to 3 clears the input.
QString MavlinkConsoleController::historyDown(const QString& current)
{
    if (_historyIndex >= _history.size()) {
        return current;
    }
    ++_historyIndex;
    return _history.value(_historyIndex);
}

// Sends the complete lines and returns the unfinished rest for the input field. With "ls" typed
// and " -l\ntop" on the clipboard, "ls -l" is sent and "top" comes back.
QString MavlinkConsoleController::handleClipboard(const QString& commandPre)
{
    QString text = commandPre + QGuiApplication::clipboard()->text();
    const int lastNewline = text.lastIndexOf(QLatin1Char('\n'));
    if (lastNewline >= 0) {
        sendCommand(text.left(lastNewline));
        text = text.mid(lastNewline + 1);
    }
    return text;
}

void MavlinkConsoleController::_sendSerialData(const QByteArray& data, bool close)
{
    if (!_vehicle) {
        qCWarning(MavlinkConsoleLog) << "Internal error";
        return;
    }
    const auto targetSystem = static_cast<uint8_t>(_vehicle->id());
    const auto targetComponent = static_cast<uint8_t>(_vehicle->defaultComponentId());
    const auto gcsSystemId = static_cast<uint8_t>(_protocol->gcsSystemId());
    const auto send = [&](const QByteArray& block, uint8_t flags) {
        // The pack function copies the whole fixed-size array, so a shorter block needs the zero
        // filling. The memcpy relies on callers passing at most blockSize bytes.
        uint8_t bytes[blockSize] = {};
        std::memcpy(bytes, block.constData(), static_cast<size_t>(block.size()));
        return _vehicle->sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_serial_control_pack_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                     shellDevice, flags, 0, 0, static_cast<uint8_t>(block.size()),
                                                     bytes, targetSystem, targetComponent);
            },
            "MavlinkConsoleController");
    };
    // Closing needs its own message, because the loop below sends nothing for empty data. Flags of
    // 0 drop the exclusive claim on the shell.
    if (close) {
        send(QByteArray(), 0);
        return;
    }
    // 150 bytes go out as blocks of 70, 70 and 10. After a failed block the rest is dropped, so
    // the shell does not get a command with a gap in it.
    for (int offset = 0; offset < data.size(); offset += blockSize) {
        if (!send(data.mid(offset, blockSize), sendFlags)) {
            return;
        }
    }
}

void MavlinkConsoleController::_receiveData(uint8_t device, uint8_t /*flags*/, uint16_t /*timeout*/,
                                            uint32_t /*baudrate*/, const QByteArray& data)
{
    if (device != shellDevice) {
        return;
    }
    _incoming.append(data);
    // Each pass either consumes a newline or returns, so the loop ends.
    while (!_incoming.isEmpty()) {
        const int newline = _incoming.indexOf('\n');
        const bool lineEnds = newline >= 0;
        QByteArray fragment = lineEnds ? _incoming.left(newline) : _incoming;
        // Only bytes a later packet may complete wait: an escape cut by the
        // packet boundary, else a character cut by it. They are counted in
        // what the escapes left, so what waits is what is not drawn. No
        // byte after a newline can complete them.
        const int incompleteEscape = _processEscapes(fragment);
        // For "ab", escape and "[" without a newline, the escape starts at 2 of 4 bytes: "ab" is
        // drawn and 2 bytes wait for the next packet.
        const int heldBytes = lineEnds                ? 0
                              : incompleteEscape >= 0 ? fragment.size() - incompleteEscape
                                                      : incompleteUtf8Tail(fragment);
        const int shownBytes = incompleteEscape >= 0 ? incompleteEscape : fragment.size() - heldBytes;
        _write(fragment.left(shownBytes));
        if (lineEnds) {
            ++_cursorRow;
            _cursorColumn = 0;
            // The new row may exceed maxLines for a moment; the next _writeRow trims it.
            _ensureRow(_cursorRow);
            _incoming.remove(0, newline + 1);
        } else {
            _incoming = fragment.right(heldBytes);
            return;
        }
    }
}

// Edits the fragment in place. A handled sequence is removed without moving position, so the
// search goes on with the byte that takes its place.
int MavlinkConsoleController::_processEscapes(QByteArray& fragment)
{
    int position = 0;
    while ((position = fragment.indexOf(escape, position)) >= 0) {
        if (position + 1 >= fragment.size()) {
            return position;
        }
        if (fragment.at(position + 1) != '[') {
            // A sequence this console does not draw; it would otherwise
            // hold back all later output.
            fragment.remove(position, 2);
            continue;
        }
        if (position + 2 >= fragment.size()) {
            return position;
        }
        const char command = fragment.at(position + 2);
        if (command == '2') {
            if (position + 3 > fragment.size() - 1) {
                return position;
            }
            if (fragment.at(position + 3) == 'J' && _homeRow >= 0) {
                // Signals are off while the rows are blanked, so views are told once instead of
                // once per row.
                QSignalBlocker blocker(this);
                for (int row = _homeRow; row < rowCount(); ++row) {
                    setData(index(row), QString());
                }
                blocker.unblock();
                emit dataChanged(index(_cursorRow), index(rowCount() - 1), {Qt::DisplayRole, Qt::EditRole});
            }
            // Removes the fourth byte of this longer sequence, whether or not it was a J; the
            // common removal below takes the other three.
            fragment.remove(position + 3, 1);
        } else if (command == 'H') {
            // The first one only marks the home row; later ones move the cursor back to it.
            if (_homeRow < 0) {
                _homeRow = _cursorRow;
            } else {
                _cursorRow = _homeRow;
                _cursorColumn = 0;
            }
        } else if (command == 'K') {
            if (_cursorRow < rowCount()) {
                const QString line = data(index(_cursorRow), Qt::DisplayRole).toString();
                // Text ahead of the escape is not written yet, so its length is added to the
                // cursor column. With the cursor at 0 and "abc" before the escape, "hello world"
                // is cut to "hel", which "abc" then overwrites.
                const int column = _cursorColumn + QString::fromUtf8(fragment.constData(), position).size();
                setData(index(_cursorRow), line.left(column));
            }
        } else {
            // Other sequences stay in the text. Stepping over the escape keeps the search from
            // finding it again forever.
            ++position;
            continue;
        }
        fragment.remove(position, 3);
    }
    return -1;
}

void MavlinkConsoleController::_ensureRow(int row)
{
    if (row < rowCount()) {
        return;
    }
    const int first = rowCount();
    insertRows(first, row - first + 1);
}

void MavlinkConsoleController::_write(const QByteArray& fragment)
{
    const QString text = QString::fromUtf8(fragment);
    // A line the vehicle never ends wraps, as on a terminal: each packet then
    // rewrites one row of bounded length, and the row limit bounds the rest.
    int written = 0;
    // At column 1000, a text of 100 characters puts 24 on this row and 76 on the next. A row of
    // exactly maxColumns wraps only when more text comes.
    while (_cursorColumn + text.size() - written > maxColumns) {
        const int fits = qMax(0, maxColumns - _cursorColumn);
        _writeRow(text.mid(written, fits));
        written += fits;
        ++_cursorRow;
        _cursorColumn = 0;
    }
    _writeRow(text.mid(written));
}

void MavlinkConsoleController::_writeRow(const QString& text)
{
    _ensureRow(_cursorRow);
    // Removing rows from the top shifts the rest, so cursor and home move along. With 503 rows, 3
    // go and cursor row 502 becomes 499; a home row among those removed becomes unset.
    const int excess = rowCount() - maxLines;
    if (excess > 0) {
        removeRows(0, excess);
        _cursorRow -= excess;
        _homeRow = _homeRow - excess < 0 ? -1 : _homeRow - excess;
    }
    QString line = data(index(_cursorRow), Qt::DisplayRole).toString();
    // A cursor beyond the line's end (after a blanked screen) writes after
    // blanks, as a terminal does, rather than nowhere.
    if (_cursorColumn > line.size()) {
        line.append(QString(_cursorColumn - line.size(), QLatin1Char(' ')));
    }
    // Overwrites instead of inserting: "abc" at column 0 turns "hello" into "abclo".
    line.replace(_cursorColumn, text.size(), text);
    setData(index(_cursorRow), line);
    _cursorColumn += text.size();
}

QString MavlinkConsoleController::text() const
{
    QStringList lines;
    for (const QString& line : stringList()) {
        // The order matters: escaping comes first so that later markup survives, and spaces are
        // replaced before the font tag, which contains a space itself, is added.
        QString html = line.toHtmlEscaped();
        html.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
        html.replace(QLatin1Char('\t'), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
        html = richPrefix(html, QStringLiteral("WARN"), _palette->colorOrange().name());
        html = richPrefix(html, QStringLiteral("ERROR"), _palette->colorRed().name());
        lines.append(html);
    }
    return lines.join(QStringLiteral("<br>"));
}
