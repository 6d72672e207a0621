/*
 * Turns a map of settings into INI text and back, using Qt's escapes and typed values. Writing
 * groups the keys into sections and escapes each key and value; reading takes the text line by
 * line and collects what it cannot decode as faults, each with its raw line and section line,
 * which a later write puts back at the end. The reading helpers return the reason for a failure,
 * or an empty string on success. The two halves mirror each other: an escape, a typed prefix or a
 * stream version changed in one must change in the other.
 */
#include "TavSettingsIniCodec.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
// The largest value one QChar, a UTF-16 unit, can hold. A character beyond it is stored as two
// units, each escaped by itself.
constexpr uint maxCharValue = 0xFFFF;
constexpr int bytesPerCountedItem = 4;

// Tests the ASCII ranges itself, so the result does not depend on the locale.
bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The argument must already be a valid digit. The comparisons rely on the ASCII order of digits,
// then capitals, then small letters: 'f' gives 102 - 97 + 10 = 15. Octal digits take the last
// branch.
uint digitValue(uint hexDigit)
{
    if (hexDigit >= 'a') {
        return hexDigit - 'a' + 10;
    }
    return hexDigit >= 'A' ? hexDigit - 'A' + 10 : hexDigit - '0';
}

// Shared by the writer and the reader of keys: what this set excludes is escaped when written, and
// refused when it stands bare in a key that is read.
bool isPlainKeyChar(uint ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-' || ch == '.';
}

// ---- Writing ----

void appendEscapedKey(const QString& key, QByteArray& out)
{
    for (const QChar c : key) {
        const uint ch = c.unicode();
        // The slash that ends the section name is already cut off by write, so one met here lies
        // deeper in the key: "a/b/c" becomes "b\c" under [a].
        if (ch == '/') {
            out += '\\';
        } else if (isPlainKeyChar(ch)) {
            out += char(ch);
        } else if (ch <= 0xFF) {
            // Always two digits, since the reader takes exactly two: a space becomes %20.
            out += '%';
            out += hexDigits[ch / 16];
            out += hexDigits[ch % 16];
        } else {
            // Four digits from the highest down, for a value above 0xFF: U+20AC becomes %U20AC.
            // 'U' is no hex digit, so the reader can tell this form from the two-digit one.
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += hexDigits[(ch >> shift) & 0xF];
            }
        }
    }
}

// Every character outside printable ASCII is escaped: the file is the same
// bytes whatever the locale, and a hex escape is followed by no bare hex
// digit, which would read as part of it.
void appendEscapedString(const QString& text, QByteArray& out)
{
    // The buffer already holds the key and perhaps earlier items, so the quotes at the end are
    // placed relative to this position.
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=') {
            needsQuotes = true;
        }
        // U+00E9 followed by "a" is written \xe9\x61; a bare "a" would make the reader see \xe9a,
        // one character. The flag stays set across this step, because the digit just written is
        // now a hex escape itself.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            // The reader takes \0 as an octal number, so a "1" straight after it would be read as
            // its second digit.
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Bytes up to 0x1F without a short escape land here, as does everything from 0x7F up.
            // The hex number has no fixed length, hence the flag for the next character.
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    // Unquoted, a ';' would start a comment and a ',' would split the value into a list, while
    // spaces at either end would be dropped by the reader. The size test keeps an empty text from
    // looking at a character that is not there.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// Streams the whole variant, its type number included, and maps each byte to the character of the
// same value. That keeps the bytes intact through the text escaping, and decodeStreamed reverses
// it. The reader must use the same stream version for the same prefix.
QString streamedVariant(const QVariant& value, const char* prefix, QDataStream::Version version)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(version);
        stream << value;
    }
    return QLatin1String(prefix) + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

// Gives the text form of one value before any escaping. Numbers and booleans are written as plain
// text without their type, so they read back as strings and are converted by whoever asks for
// them.
QString variantToString(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        const QString text = value.toString();
        // A text with a zero character gets the @String wrapper, which the reader strips by its
        // length of 8 and the closing parenthesis.
        if (text.contains(QChar::Null)) {
            return QLatin1String("@String(") + text + QLatin1Char(')');
        }
        // The doubled '@' keeps a plain text from being taken for a typed value: "@home" is stored
        // as "@@home", and the reader drops one again.
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime:
        return streamedVariant(value, "@DateTime(", QDataStream::Qt_5_6);
    // Types without a text form of their own go through the stream, so they must be ones
    // QDataStream can write.
    default:
        return streamedVariant(value, "@Variant(", QDataStream::Qt_4_0);
    }
}

// Writes what stands after the '='. Each item of a list is escaped and quoted by itself, so a
// comma inside an item is not mistaken for a separator.
void appendValue(const QVariant& value, QByteArray& out)
{
    // A one-item list is written as its item, as Qt does; an empty one as
    // @Invalid(), which reads back as a value whose list is empty.
    const bool isList = value.userType() == QMetaType::QStringList ||
                        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    // A QVariantList with one item takes this path and is streamed whole as @Variant, so it stays
    // a list when read. A QStringList with one item goes on to the loop and comes out as bare
    // text, which reads back as a single value.
    if (!isList) {
        appendEscapedString(variantToString(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0) {
            // The reader skips the space after the comma; an item that begins with a space of its
            // own is quoted.
            out += ", ";
        }
        appendEscapedString(variantToString(items.at(i)), out);
    }
}

// ---- Reading ----

// Where a list or map in a stored value claims more items than its bytes
// could hold, the stream would reserve room for all of them first.
bool countsFit(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    // This stream version writes no null flag after the type.
    quint32 type = 0;
    quint32 count = 0;
    stream >> type;
    // Only these types state a count straight after the type number; for others there is nothing
    // to compare here.
    if (type != uint(QMetaType::QVariantList) && type != uint(QMetaType::QStringList) &&
        type != uint(QMetaType::QVariantMap) && type != uint(QMetaType::QVariantHash)) {
        return true;
    }
    stream >> count;
    // An item begins with a 4-byte type or a 4-byte string length, so n items need at least 4n
    // bytes. With 13 bytes left, the closing parenthesis among them, a count of 3 passes and 4 is
    // refused. A failed stream means the count itself was cut off.
    return stream.status() == QDataStream::Ok &&
           count <= quint32(stream.device()->bytesAvailable()) / bytesPerCountedItem;
}

// A stored value reads only if the stream decodes it whole: the closing
// parenthesis is all that is left.
QString decodeStreamed(const QString& text, int offset, QDataStream::Version version, QVariant& value)
{
    QByteArray bytes;
    bytes.reserve(text.size() - offset);
    for (int i = offset; i < text.size(); ++i) {
        // Checked before the narrowing below, which would silently drop the upper byte.
        if (text.at(i).unicode() > 0xFF) {
            return QStringLiteral("a stored value holds a character that is no byte");
        }
        bytes += char(text.at(i).unicode());
    }
    // Must come before the value is streamed, since that is where the room would be reserved.
    if (!countsFit(bytes)) {
        return QStringLiteral("a stored value claims more items than it holds");
    }
    QDataStream stream(bytes);
    stream.setVersion(version);
    stream >> value;
    // A payload that is too short may swallow the parenthesis and leave 0 bytes; one with extra
    // data leaves more than 1. Both are refused, even where the stream itself reports no error.
    if (stream.status() != QDataStream::Ok || !value.isValid() || stream.device()->bytesAvailable() != 1) {
        return QStringLiteral("a stored value does not decode whole");
    }
    return QString();
}

// Reads the whole numbers between the prefix and the closing parenthesis, which the caller has
// checked for. For "@Size(640 480)" of 14 characters and offset 6, the 14 - 6 - 1 = 7 characters
// "640 480" are split. Empty parts count, so a doubled space gives the wrong number of parts and
// is refused.
QString decodeNumbers(const QString& text, int offset, int count, QList<int>& numbers)
{
    const QStringList parts = text.mid(offset, text.size() - offset - 1).split(QLatin1Char(' '));
    if (parts.size() != count) {
        return QStringLiteral("a geometry value has %1 numbers instead of %2").arg(parts.size()).arg(count);
    }
    for (const QString& part : parts) {
        bool ok = false;
        numbers.append(part.toInt(&ok));
        if (!ok) {
            return QStringLiteral("a geometry value holds something other than whole numbers");
        }
    }
    return QString();
}

// Qt's typed values begin with '@'; a text that begins with '@' is written
// with a second one.
QString stringToVariant(const QString& text, QVariant& value)
{
    if (!text.startsWith(QLatin1Char('@'))) {
        value = text;
        return QString();
    }
    // Tested before the typed prefixes, so a doubled '@' is never taken for a type and needs no
    // closing parenthesis.
    if (text.startsWith(QLatin1String("@@"))) {
        value = text.mid(1);
        return QString();
    }
    if (text == QLatin1String("@Invalid()")) {
        value = QVariant();
        return QString();
    }
    // The lengths and offsets below all assume this last character, so they hold only after this
    // test.
    if (!text.endsWith(QLatin1Char(')'))) {
        return QStringLiteral("a typed value is not closed");
    }
    if (text.startsWith(QLatin1String("@ByteArray("))) {
        // The prefix has 11 characters and the parenthesis is one more: "@ByteArray(ab)" has 14,
        // leaving 14 - 12 = 2.
        const QString bytes = text.mid(11, text.size() - 12);
        // toLatin1 would replace such a character rather than fail, so the value would change
        // unnoticed.
        for (const QChar c : bytes) {
            if (c.unicode() > 0xFF) {
                return QStringLiteral("a byte array holds a character that is no byte");
            }
        }
        value = bytes.toLatin1();
        return QString();
    }
    if (text.startsWith(QLatin1String("@String("))) {
        value = text.mid(8, text.size() - 9);
        return QString();
    }
    if (text.startsWith(QLatin1String("@Variant("))) {
        return decodeStreamed(text, 9, QDataStream::Qt_4_0, value);
    }
    if (text.startsWith(QLatin1String("@DateTime("))) {
        return decodeStreamed(text, 10, QDataStream::Qt_5_6, value);
    }
    QList<int> n;
    QString fault;
    if (text.startsWith(QLatin1String("@Rect("))) {
        fault = decodeNumbers(text, 6, 4, n);
        // The list is indexed only after a success, when it holds exactly the number of items
        // asked for.
        value = fault.isEmpty() ? QVariant(QRect(n[0], n[1], n[2], n[3])) : QVariant();
    } else if (text.startsWith(QLatin1String("@Size("))) {
        fault = decodeNumbers(text, 6, 2, n);
        value = fault.isEmpty() ? QVariant(QSize(n[0], n[1])) : QVariant();
    } else if (text.startsWith(QLatin1String("@Point("))) {
        fault = decodeNumbers(text, 7, 2, n);
        value = fault.isEmpty() ? QVariant(QPoint(n[0], n[1])) : QVariant();
    } else {
        fault = QStringLiteral("an unknown typed value");
    }
    return fault;
}

// The items of a list go through the typed-value reading only where one of
// them is typed; otherwise they stay texts, an "@@" losing its first '@'.
QString listToVariant(const QStringList& items, QVariant& value)
{
    const bool typed = std::any_of(items.cbegin(), items.cend(), [](const QString& item) {
        return item.startsWith(QLatin1Char('@')) && !item.startsWith(QLatin1String("@@"));
    });
    if (!typed) {
        QStringList texts;
        for (const QString& item : items) {
            // Without a typed item, an item that begins with '@' must begin with "@@", so cutting
            // one character restores the text.
            texts.append(item.startsWith(QLatin1Char('@')) ? item.mid(1) : item);
        }
        value = texts;
        return QString();
    }
    QVariantList values;
    for (const QString& item : items) {
        QVariant itemValue;
        const QString fault = stringToVariant(item, itemValue);
        // One bad item fails the whole list, and the line is then left out rather than read with
        // an item missing.
        if (!fault.isEmpty()) {
            return fault;
        }
        values.append(itemValue);
    }
    value = values;
    return QString();
}

// Removes spaces and tabs from the end, but never below the limit. The limit protects characters
// that came from escapes: a tab written as \t stays, while a raw one after it goes.
void chopTrailingSpaces(QString& text, int limit)
{
    while (text.size() > limit && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t'))) {
        text.chop(1);
    }
}

// One value's text, from after the '=' to the end of its line, as Qt reads
// it; what Qt would read past (an unknown escape, an open quote) is a fault.
class ValueReader
{
public:
    // Keeps a reference to the line, which must outlive the reader. One reader serves one call of
    // read, as position and items are not reset.
    ValueReader(const QByteArray& line, int from, bool utf8)
        : _line(line)
        , _i(from)
        , _utf8(utf8)
    {
    }

    // Walks the line once, handing each stretch to the helper for its kind; every helper moves on
    // or sets a fault, so the loop ends. Without a comma the text is one value; with one, "a, b"
    // is collected into two items.
    QString read(QVariant& value)
    {
        _skipSpaces();
        while (_i < _line.size() && _fault.isEmpty()) {
            const char ch = _line.at(_i);
            if (ch == '\\') {
                _escape();
            } else if (ch == '"') {
                ++_i;
                // Remembered after the quote closes, so that spaces inside it survive the trimming
                // at the end of the item. It also means that text following the closing quote is
                // not trimmed.
                _currentQuoted = true;
                _inQuotes = !_inQuotes;
                if (!_inQuotes) {
                    _skipSpaces();
                }
            } else if (ch == ',' && !_inQuotes) {
                _endItem();
                ++_i;
                _skipSpaces();
            } else if (ch == ';' && !_inQuotes) {
                // The rest of the line is a comment.
                break;
            } else {
                _run();
            }
        }
        if (_fault.isEmpty() && _inQuotes) {
            _fault = QStringLiteral("a quote is open to the end of the line");
        }
        if (!_fault.isEmpty()) {
            return _fault;
        }
        if (!_isList) {
            if (!_currentQuoted) {
                chopTrailingSpaces(_current, _chopLimit);
            }
            return stringToVariant(_current, value);
        }
        // A comma ends only the item before it, so the last item is closed here. "a," therefore
        // gives two items, the second empty.
        _endItem();
        return listToVariant(_items, value);
    }

private:
    void _skipSpaces()
    {
        while (_i < _line.size() && (_line.at(_i) == ' ' || _line.at(_i) == '\t')) {
            ++_i;
        }
        // Everything gathered so far is now fixed; trimming may touch only what is added later.
        _chopLimit = _current.size();
    }

    // Closes the current item and marks the value as a list. The trim limit still belongs to the
    // old item; the _skipSpaces after the comma resets it for the next one.
    void _endItem()
    {
        if (!_currentQuoted) {
            chopTrailingSpaces(_current, _chopLimit);
        }
        _isList = true;
        _items.append(_current);
        _current.clear();
        _currentQuoted = false;
    }

    // Decodes one escape, starting at its backslash. Each decoded character moves the trim limit
    // past itself, because it was written on purpose even if it is white space.
    void _escape()
    {
        static const char simpleEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                                {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        ++_i;
        if (_i >= _line.size()) {
            _fault = QStringLiteral("a line ends in a backslash");
            return;
        }
        const char ch = _line.at(_i++);
        for (const auto& simple : simpleEscapes) {
            if (ch == simple[0]) {
                _current += QLatin1Char(simple[1]);
                _chopLimit = _current.size();
                return;
            }
        }
        if (ch == 'x') {
            _number(16);
        } else if (ch >= '0' && ch <= '7') {
            // The digit just read is the first of the number, so the position steps back for
            // _number to take it.
            --_i;
            _number(8);
        } else {
            _fault = QStringLiteral("an unknown escape");
        }
        _chopLimit = _current.size();
    }

    void _number(int base)
    {
        uint value = 0;
        int digits = 0;
        // Stops as soon as the value passes the limit, so the largest it can reach is 0xFFFF * 16
        // + 15, far from overflowing. \x10000 stops at 65536 and is refused. Otherwise it takes as
        // many digits as follow, which is why the writer escapes a hex digit after an escape.
        while (_i < _line.size() && value <= maxCharValue) {
            const uint ch = uchar(_line.at(_i));
            const bool digit = base == 16 ? isHexDigit(ch) : (ch >= '0' && ch <= '7');
            if (!digit) {
                break;
            }
            value = value * uint(base) + digitValue(ch);
            ++digits;
            ++_i;
        }
        if (digits == 0 || value > maxCharValue) {
            _fault = QStringLiteral("an escaped character out of range");
            return;
        }
        _current += QChar(ushort(value));
    }

    // Takes the longest stretch without a special character in one piece. The bytes it stops at
    // are ASCII, so a UTF-8 sequence is never cut before it is decoded.
    void _run()
    {
        int end = _i;
        while (end < _line.size()) {
            const char ch = _line.at(end);
            if (ch == '\\' || ch == '"' || (!_inQuotes && (ch == ',' || ch == ';'))) {
                break;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and
            // count as control characters. A raw tab is accepted.
            if (uchar(ch) < 0x20 && ch != '\t') {
                _fault = ch == '\0' ? QStringLiteral("a raw zero byte") : QStringLiteral("a raw control character");
                return;
            }
            ++end;
        }
        const QByteArray run = _line.mid(_i, end - _i);
        _current += _utf8 ? QString::fromUtf8(run) : QString::fromLatin1(run);
        _i = end;
    }

    const QByteArray& _line;
    int _i;
    const bool _utf8;
    QString _fault;
    QString _current;
    QStringList _items;
    int _chopLimit = 0;
    bool _inQuotes = false;
    bool _currentQuoted = false;
    bool _isList = false;
};

// A key as Qt escapes it: letters, digits, "_-." as they are, '\' for '/',
// and %XX or %UXXXX for any other character.
QString decodeKey(const QByteArray& text, QString& key)
{
    key.clear();
    for (int i = 0; i < text.size();) {
        const uint ch = uchar(text.at(i));
        if (ch == '\\') {
            key += QLatin1Char('/');
            ++i;
        } else if (isPlainKeyChar(ch)) {
            key += QLatin1Char(char(ch));
            ++i;
        } else if (ch == '%') {
            const bool wide = i + 1 < text.size() && text.at(i + 1) == 'U';
            const int first = i + (wide ? 2 : 1);
            const int digits = wide ? 4 : 2;
            // The length is tested first, so an escape cut off by the end of the key is a fault
            // and not a shorter number.
            bool ok = first + digits <= text.size();
            const uint code = ok ? text.mid(first, digits).toUInt(&ok, 16) : 0;
            if (!ok) {
                return QStringLiteral("a key holds a broken escape");
            }
            key += QChar(ushort(code));
            i = first + digits;
        } else {
            return QStringLiteral("a key holds a character that is always escaped");
        }
    }
    return key.isEmpty() ? QStringLiteral("an empty key") : QString();
}

// A key that cannot be read is named as it stands in the file.
QString unescapeKey(const QByteArray& text, QString& key)
{
    const QString fault = decodeKey(text, key);
    if (!fault.isEmpty()) {
        key = QString::fromUtf8(text);
    }
    return fault;
}

// Expects a line that begins with '['. The section is set even on failure, so that the faults of
// the lines below can name it.
QString readSection(const QByteArray& line, QString& section)
{
    const int close = line.indexOf(']');
    // Nothing but white space may follow the bracket, not even a comment.
    if (close < 0 || !line.mid(close + 1).trimmed().isEmpty()) {
        section = QString::fromUtf8(line.mid(1, close < 0 ? -1 : close - 1).trimmed());
        return QStringLiteral("a section line is not closed");
    }
    const QByteArray name = line.mid(1, close - 1).trimmed();
    // This section stands for keys without a slash, so they get no prefix.
    if (qstricmp(name.constData(), "general") == 0) {
        section.clear();
        return QString();
    }
    // The escaped spelling of a section really called "General". It must be caught before the key
    // decoding, which would find a broken escape in "%Ge".
    if (qstricmp(name.constData(), "%general") == 0) {
        section = QString::fromLatin1(name.mid(1));
        return QString();
    }
    return unescapeKey(name, section);
}

// Each line under the section line it was read under, so that it reads as
// it did; a section line is written again where the settings wrote others.
void appendLeftOut(const QList<TavSettingsIniCodec::Fault>& leftOut, QByteArray& out)
{
    // Starts without a value rather than with an empty line, so the first fault gets a section
    // line even if it stood above every section in its file.
    std::optional<QByteArray> sectionLine;
    for (const TavSettingsIniCodec::Fault& fault : leftOut) {
        if (sectionLine != fault.sectionLine) {
            sectionLine = fault.sectionLine;
            if (!out.isEmpty()) {
                out += '\n';
            }
            out += fault.sectionLine.isEmpty() ? QByteArray("[General]") : fault.sectionLine;
            out += '\n';
        }
        // The fault of an unreadable section line has no text of its own; the section line just
        // written is what brings it back.
        if (!fault.text.isEmpty()) {
            out += fault.text + '\n';
        }
    }
}

} // namespace

// Splits each key at its first slash: "a/b/c" goes to section "a" as "b/c", and a key without a
// slash goes to the section with the empty name. The maps are sorted, so that section comes first
// and equal settings give equal bytes.
QByteArray TavSettingsIniCodec::write(const Map& settings, const QList<Fault>& leftOut)
{
    QMap<QString, Map> sections;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray header;
        appendEscapedKey(section.key(), header);
        if (header.isEmpty()) {
            header = "[General]";
        } else if (qstricmp(header.constData(), "general") == 0) {
            // A plain [General] would be read as the section without a name, and its keys would
            // lose their prefix.
            header = "[%General]";
        } else {
            header = '[' + header + ']';
        }
        if (!out.isEmpty()) {
            out += '\n';
        }
        out += header + '\n';
        for (auto it = section.value().cbegin(); it != section.value().cend(); ++it) {
            appendEscapedKey(it.key(), out);
            out += '=';
            appendValue(it.value(), out);
            out += '\n';
        }
    }
    // Comes last because a left-out section line may be unreadable: any setting written below it
    // would be lost with it at the next read.
    appendLeftOut(leftOut, out);
    return out;
}

// Never gives up on the text because of one line: a faulty line is recorded and the next one is
// read. If a key stands on several readable lines, the last one wins.
TavSettingsIniCodec::Map TavSettingsIniCodec::read(const QByteArray& text, QList<Fault>& faults)
{
    Map settings;
    if (text.size() > maxFileBytes) {
        faults.append({0, QString(), QStringLiteral("the file is larger than %1 bytes").arg(maxFileBytes),
                       QByteArray(), QByteArray()});
        return settings;
    }
    const QByteArray bom("\xEF\xBB\xBF");
    // The mark decides only how raw bytes in values are decoded, as UTF-8 with it and Latin-1
    // without; escapes read the same either way.
    const bool utf8 = text.startsWith(bom);
    const QList<QByteArray> lines = text.mid(utf8 ? bom.size() : 0).split('\n');
    QString section;
    QByteArray sectionLine;
    bool sectionRead = true;
    for (int index = 0; index < lines.size(); ++index) {
        QByteArray rawLine = lines.at(index);
        if (rawLine.endsWith('\r')) {
            rawLine.chop(1);
        }
        int start = 0;
        while (start < rawLine.size() && (rawLine.at(start) == ' ' || rawLine.at(start) == '\t')) {
            ++start;
        }
        const QByteArray line = rawLine.mid(start);
        if (line.isEmpty() || line.startsWith(';')) {
            // Blank lines and comments are no faults, so nothing carries them over to the next
            // write.
            continue;
        }
        const int lineNumber = index + 1;
        if (line.startsWith('[')) {
            // The line is kept as it stands, indentation included, for the faults below it to be
            // written back under.
            sectionLine = rawLine;
            const QString fault = readSection(line, section);
            sectionRead = fault.isEmpty();
            if (!sectionRead) {
                faults.append({lineNumber, section, fault, QByteArray(), sectionLine});
            }
            continue;
        }
        // The first '=' is always the separator, since one inside a key is escaped as %3D; later
        // ones belong to the value.
        const int equals = line.indexOf('=');
        if (equals < 0) {
            faults.append({lineNumber, QString(), QStringLiteral("a line holds no '='"), rawLine, sectionLine});
            continue;
        }
        QString key;
        QString fault = unescapeKey(line.left(equals).trimmed(), key);
        const QString fullKey = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        // The line itself may be fine, but without its section the full key is unknown, and
        // storing it would put the value under the wrong name.
        if (fault.isEmpty() && !sectionRead) {
            fault = QStringLiteral("its section line could not be read");
        }
        QVariant value;
        if (fault.isEmpty()) {
            fault = ValueReader(line, equals + 1, utf8).read(value);
        }
        if (!fault.isEmpty()) {
            faults.append({lineNumber, fullKey, fault, rawLine, sectionLine});
            continue;
        }
        settings.insert(fullKey, value);
    }
    return settings;
}
