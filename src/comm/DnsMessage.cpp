/*
 * Turns received bytes into a DNS message and questions into query bytes. Parsing runs through
 * _read, which takes the header, weighs its four counts against the size, then reads questions and
 * records in wire order through one Reader, whose position is the state the helpers share. A
 * helper that meets something unfit returns false, and that result travels up to parse, which
 * resets the object. Building a query uses writeName and appendU16 and writes names in full,
 * without compression pointers.
 */
#include "DnsMessage.h"

#include <QtEndian>

namespace {

constexpr int headerBytes = 12;
// The smallest question and record: the root name alone, then the fixed
// fields. Counts that would need more bytes than the message holds are
// refused before anything is read.
constexpr int minQuestionBytes = 1 + 4;
constexpr int minRecordBytes = 1 + 10;
constexpr int maxLabelBytes = 63;
constexpr int maxNameBytes = 255;
constexpr quint8 labelTypeMask = 0xC0;
constexpr quint8 pointerLabel = 0xC0;
constexpr quint16 pointerOffsetMask = 0x3FFF;
// The top bit of the class is mDNS's cache-flush (records) or
// unicast-response (questions) bit.
constexpr quint16 classMask = 0x7FFF;
constexpr quint16 classInternet = 1;
constexpr quint16 responseFlag = 0x8000;
constexpr quint16 opcodeMask = 0x7800;
constexpr quint16 rcodeMask = 0x000F;
constexpr int ipv4AddressBytes = 4;
constexpr int srvFixedBytes = 6;
constexpr char attributeSeparator = '=';
constexpr char firstPrintable = 0x20;
constexpr char lastPrintable = 0x7E;

// Bounds-checked reading over a whole message; names may point back into
// any earlier part of it.
class Reader
{
public:
    explicit Reader(const QByteArray& data)
        : _data(data)
    {
    }

    int position() const { return _position; }
    int remaining() const { return _data.size() - _position; }

    bool skip(int bytes)
    {
        // Comparing with remaining() instead of adding to _position first means a huge count
        // cannot overflow the sum.
        if (bytes < 0 || bytes > remaining()) {
            return false;
        }
        _position += bytes;
        return true;
    }

    bool readU8(quint8& value)
    {
        if (remaining() < 1) {
            return false;
        }
        value = static_cast<quint8>(_data.at(_position++));
        return true;
    }

    bool readU16(quint16& value)
    {
        if (remaining() < 2) {
            return false;
        }
        // qFromBigEndian accepts an unaligned address, which matters because a name may leave the
        // position odd. Bytes 0x01 0x02 give 258.
        value = qFromBigEndian<quint16>(_data.constData() + _position);
        _position += 2;
        return true;
    }

    bool readU32(quint32& value)
    {
        if (remaining() < 4) {
            return false;
        }
        value = qFromBigEndian<quint32>(_data.constData() + _position);
        _position += 4;
        return true;
    }

    bool readBytes(int length, QByteArray& bytes)
    {
        // length must not be negative; readTexts passes a byte value, 0 to 255.
        if (length > remaining()) {
            return false;
        }
        bytes = _data.mid(_position, length);
        _position += length;
        return true;
    }

    // Every compression pointer must lead below the start of all that was
    // read of this name so far, so the walk always ends: a loop or a forward
    // jump is an error.
    bool readName(DnsMessage::Name& name)
    {
        name.clear();
        // The walk moves only cursor; _position changes once the whole name has been read.
        // nameBytes starts at 1 for the closing zero byte, and resumeAt stays -1 until a pointer
        // is met.
        int cursor = _position;
        int lowestStart = _position;
        int resumeAt = -1;
        int nameBytes = 1;
        for (;;) {
            if (cursor >= _data.size()) {
                return false;
            }
            const auto length = static_cast<quint8>(_data.at(cursor));
            if ((length & labelTypeMask) == pointerLabel) {
                if (cursor + 1 >= _data.size()) {
                    return false;
                }
                // The two top bits mark the pointer and the other 14 are an offset from the start
                // of the message: 0xC00C gives 12, the first byte after the header.
                const int target = qFromBigEndian<quint16>(_data.constData() + cursor) & pointerOffsetMask;
                // For a name starting at 40, a pointer to 12 is accepted and lowers the limit to
                // 12, so a further pointer must lead to 11 or below.
                if (target >= lowestStart) {
                    return false;
                }
                // Only the first pointer decides where reading goes on, two bytes after it. Later
                // pointers lie in earlier parts of the message.
                if (resumeAt < 0) {
                    resumeAt = cursor + 2;
                }
                lowestStart = target;
                cursor = target;
                continue;
            }
            // Pointers were handled above, so this catches 0x40 to 0xBF and leaves a length of 0
            // to 63.
            if (length & labelTypeMask) {
                // The extended label types are obsolete.
                return false;
            }
            if (length == 0) {
                _position = resumeAt < 0 ? cursor + 1 : resumeAt;
                return true;
            }
            // Each label costs its length byte and its text: "printer" and "local" come to 1 + 8 +
            // 6 = 15. The 255 limit applies to the expanded name, so pointers cannot build a
            // longer one.
            nameBytes += 1 + length;
            if (nameBytes > maxNameBytes || cursor + 1 + length > _data.size()) {
                return false;
            }
            name.append(_data.mid(cursor + 1, length));
            cursor += 1 + length;
        }
    }

private:
    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray& _data;
    int _position = 0;
};

// Reads length-prefixed texts until end. Data of length zero succeeds and adds none.
bool readTexts(Reader& reader, int end, QList<QByteArray>& texts)
{
    while (reader.position() < end) {
        quint8 length = 0;
        QByteArray text;
        // The text is held to end as well as to the message, or it could swallow the next record.
        // With end at 60 and the position at 55, a length of 6 is refused.
        if (!reader.readU8(length) || reader.position() + length > end || !reader.readBytes(length, text)) {
            return false;
        }
        texts.append(text);
    }
    return true;
}

// Reads the record's data, which must fill its declared length exactly.
bool readRecordData(Reader& reader, int end, DnsMessage::Record& record)
{
    switch (record.type) {
    case DnsMessage::RecordType::A: {
        quint32 address = 0;
        // Exactly four bytes must be left. readU32 gives host byte order, which is what
        // QHostAddress takes.
        if (end - reader.position() != ipv4AddressBytes || !reader.readU32(address)) {
            return false;
        }
        record.address = QHostAddress(address);
        return true;
    }
    case DnsMessage::RecordType::PTR:
        // readName is bounded by the message, not by end, so the position is compared afterwards.
        // This also works for a compressed name, as the position then stands just after its first
        // pointer.
        return reader.readName(record.target) && reader.position() == end;
    case DnsMessage::RecordType::SRV: {
        quint16 priority = 0;
        quint16 weight = 0;
        // Priority and weight are read only to reach the port; they are not kept.
        if (end - reader.position() < srvFixedBytes || !reader.readU16(priority) || !reader.readU16(weight) ||
            !reader.readU16(record.port)) {
            return false;
        }
        return reader.readName(record.target) && reader.position() == end;
    }
    case DnsMessage::RecordType::TXT:
        return readTexts(reader, end, record.texts);
    }
    return false;
}

// A new record type needs a case here and in readRecordData; with only this one, its records would
// make the whole message fail.
bool isKnownType(quint16 type)
{
    switch (static_cast<DnsMessage::RecordType>(type)) {
    case DnsMessage::RecordType::A:
    case DnsMessage::RecordType::PTR:
    case DnsMessage::RecordType::TXT:
    case DnsMessage::RecordType::SRV:
        return true;
    }
    return false;
}

// False for a malformed record; a sound record of another class or type
// is read past and left out.
bool readRecord(Reader& reader, QList<DnsMessage::Record>& records)
{
    DnsMessage::Record record;
    quint16 type = 0;
    quint16 recordClass = 0;
    quint16 dataLength = 0;
    // The fields are read in wire order by short-circuit evaluation. The last test ensures that
    // end, computed next, lies within the message.
    if (!reader.readName(record.name) || !reader.readU16(type) || !reader.readU16(recordClass) ||
        !reader.readU32(record.ttl) || !reader.readU16(dataLength) || dataLength > reader.remaining()) {
        return false;
    }
    const int end = reader.position() + dataLength;
    // Masking lets a record with the cache-flush bit through: 0x8001 becomes 1, the Internet
    // class.
    if ((recordClass & classMask) != classInternet || !isKnownType(type)) {
        // The declared length alone leads to the next record; the data itself is not examined.
        return reader.skip(dataLength);
    }
    record.type = static_cast<DnsMessage::RecordType>(type);
    if (!readRecordData(reader, end, record)) {
        return false;
    }
    records.append(record);
    return true;
}

// On failure out may already hold some labels, so the caller must discard it, as query does. An
// empty name writes just the zero byte, the root.
bool writeName(const DnsMessage::Name& name, QByteArray& out)
{
    int nameBytes = 1;
    for (const QByteArray& label : name) {
        nameBytes += 1 + label.size();
        // An empty label would write a zero length byte, which ends the name early.
        if (label.isEmpty() || label.size() > maxLabelBytes || nameBytes > maxNameBytes) {
            return false;
        }
        out.append(static_cast<char>(label.size()));
        out.append(label);
    }
    out.append('\0');
    return true;
}

void appendU16(quint16 value, QByteArray& out)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(bytes));
}

// Bytes from 0x80 up fail whether char is signed or not: as negative values they are below the
// first bound, otherwise above the last. An empty key is refused, so "=value" is dropped.
bool isPrintableKey(const QByteArray& key)
{
    for (const char c : key) {
        if (c < firstPrintable || c > lastPrintable) {
            return false;
        }
    }
    return !key.isEmpty();
}

} // namespace

// The texts "Path=/a=b", "path=/c" and "Flag" give "path" with "/a=b" and "flag" with an empty
// value: the split is at the first separator, keys are stored in lower case, and a repeated key is
// passed over.
QMap<QByteArray, QByteArray> DnsMessage::Record::attributes() const
{
    QMap<QByteArray, QByteArray> result;
    for (const QByteArray& text : texts) {
        const int separator = text.indexOf(attributeSeparator);
        const QByteArray key = (separator < 0 ? text : text.left(separator)).toLower();
        if (!isPrintableKey(key) || result.contains(key)) {
            continue;
        }
        result.insert(key, separator < 0 ? QByteArray() : text.mid(separator + 1));
    }
    return result;
}

bool DnsMessage::isResponse() const
{
    return (_flags & responseFlag) != 0;
}

bool DnsMessage::isStandardNoError() const
{
    // The combined mask is 0x780F, so opcode and response code must both be zero: flags 0x8400
    // pass, 0x8403 do not.
    return (_flags & (opcodeMask | rcodeMask)) == 0;
}

bool DnsMessage::parse(const QByteArray& datagram, QString& errorString)
{
    // Nothing of a message that fails is kept.
    DnsMessage parsed;
    // Reading into a fresh object also keeps the lists of an earlier parse from growing.
    // errorString is left alone on success.
    const bool ok = parsed._read(datagram, errorString);
    *this = ok ? parsed : DnsMessage();
    return ok;
}

bool DnsMessage::_read(const QByteArray& datagram, QString& errorString)
{
    if (datagram.size() > maxMessageBytes) {
        errorString = QStringLiteral("message of %1 bytes is larger than %2").arg(datagram.size()).arg(maxMessageBytes);
        return false;
    }
    Reader reader(datagram);
    quint16 counts[4] = {};
    if (!reader.readU16(_id) || !reader.readU16(_flags) || !reader.readU16(counts[0]) || !reader.readU16(counts[1]) ||
        !reader.readU16(counts[2]) || !reader.readU16(counts[3])) {
        errorString = QStringLiteral("message of %1 bytes is shorter than a header").arg(datagram.size());
        return false;
    }
    const int questionCount = counts[0];
    const int recordCount = counts[1] + counts[2] + counts[3];
    // One question and two records need at least 5 + 22 = 27 bytes after the header. Even with all
    // four counts at 65535 the sum is about 2.5 million, well within int.
    if (questionCount * minQuestionBytes + recordCount * minRecordBytes > datagram.size() - headerBytes) {
        errorString = QStringLiteral("counts of %1 questions and %2 records exceed a message of %3 bytes")
                          .arg(questionCount)
                          .arg(recordCount)
                          .arg(datagram.size());
        return false;
    }
    for (int i = 0; i < questionCount; ++i) {
        Question question;
        quint16 type = 0;
        quint16 questionClass = 0;
        if (!reader.readName(question.name) || !reader.readU16(type) || !reader.readU16(questionClass)) {
            errorString = QStringLiteral("question %1 is malformed").arg(i);
            return false;
        }
        // Unlike a record, a question of another type is kept, so type may hold a number without
        // an enumerator.
        question.type = static_cast<RecordType>(type);
        _questions.append(question);
    }
    // The three record sections run on as one sequence, and the index in the error counts skipped
    // records too.
    for (int i = 0; i < recordCount; ++i) {
        if (!readRecord(reader, _records)) {
            errorString = QStringLiteral("record %1 is malformed").arg(i);
            return false;
        }
    }
    return true;
}

QByteArray DnsMessage::query(quint16 id, const QList<Question>& questions)
{
    QByteArray out;
    appendU16(id, out);
    // Zero flags mark a standard query. The question count follows, then three zero counts for the
    // record sections.
    appendU16(0, out);
    appendU16(static_cast<quint16>(questions.size()), out);
    appendU16(0, out);
    appendU16(0, out);
    appendU16(0, out);
    for (const Question& question : questions) {
        if (!writeName(question.name, out)) {
            // One name that cannot be written gives up the whole query, since the header already
            // counts it.
            return QByteArray();
        }
        appendU16(static_cast<quint16>(question.type), out);
        appendU16(classInternet, out);
    }
    return out;
}

bool DnsMessage::sameName(const Name& first, const Name& second)
{
    // Names are compared label by label, so one label "a.b" differs from the two labels "a" and
    // "b".
    if (first.size() != second.size()) {
        return false;
    }
    for (int i = 0; i < first.size(); ++i) {
        if (first.at(i).compare(second.at(i), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

QString DnsMessage::nameText(const Name& name)
{
    QString text;
    for (const QByteArray& label : name) {
        text += QString::fromUtf8(label) + QLatin1Char('.');
    }
    return text.isEmpty() ? QStringLiteral(".") : text;
}

// Splits at each dot and drops empty pieces, so a trailing dot is harmless and "." gives the root
// name. A label that itself holds a dot cannot be made this way: nameText's "a.b.local." comes
// back as three labels.
DnsMessage::Name DnsMessage::nameFromText(const QString& text)
{
    Name name;
    for (const QString& label : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        name.append(label.toUtf8());
    }
    return name;
}
