/*
 * Loads a firmware file into the form a bootloader can program. load() picks a reader by file
 * extension: a raw binary is only measured, an Intel-hex file is read record by record into
 * blocks, and a JSON image is matched to the board id before its base64 and zlib sections are
 * unpacked to files. The readers report failures through statusMessage and fill shared fields,
 * _imageSize with either _binFilePath or _ihxBlocks, which the accessors hand out. A size stated
 * in a JSON file is bounded before memory is reserved for it, and the section must inflate to
 * exactly that size.
 */
#include "FirmwareImage.h"

#include "CompInfoParam.h"
#include "JsonHelper.h"
#include "Tav.h"
#include "TavFileWriter.h"
#include "TavLoggingCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <zlib.h>

#include <array>
#include <cctype>
#include <limits>
#include <optional>

namespace {

const char* const boardIdKey = "board_id";
const char* const imageKey = "image";
const char* const imageSizeKey = "image_size";
const char* const parameterXmlKey = "parameter_xml";
const char* const parameterXmlSizeKey = "parameter_xml_size";
const char* const airframeXmlKey = "airframe_xml";
const char* const airframeXmlSizeKey = "airframe_xml_size";
const char* const mavAutopilotKey = "mav_autopilot";
const char* const unpackedImageName = "PX4FlashUpgrade.bin";

// Shown in the status line when the file carries no mav_autopilot number; nothing is decided by
// it.
constexpr int mavAutopilotPx4 = 12;

// Far above any flight controller's flash or any metadata file. The sizes
// come from a downloaded file, so they are bounded before anything is made
// from them.
constexpr quint32 maxSectionBytes = 64 * 1024 * 1024;
// A section that inflates to more than stated is counted, not kept, up to
// this much: enough to name its size without inflating a bomb whole.
constexpr qint64 maxCountedBytes = 4LL * maxSectionBytes;

constexpr int imageAlignment = 4;

// Intel-hex record fields, in hex digits.
constexpr int ihxByteDigits = 2;
constexpr int ihxAddressDigits = 4;
constexpr int ihxDataRecord = 0;
constexpr int ihxEndOfFileRecord = 1;
// 65535, the most a quint16 can count, because ihxBlockCount() and the index of ihxBlock() are
// quint16.
constexpr int maxIhxBlocks = std::numeric_limits<quint16>::max();

// The size stated under the key: a whole number of bytes, neither zero nor
// beyond what any section may hold.
std::optional<quint32> statedSize(const QJsonObject& image, const QString& key)
{
    return Tav::checkedIntegral<quint32>(image.value(key).toDouble(), 1, maxSectionBytes);
}

// Inflates a zlib stream into at most expectedSize bytes and returns the
// length the whole stream inflates to (counted on beyond expectedSize, up to
// a limit), or 0 when the stream is broken.
qint64 inflateBounded(const QByteArray& compressed, quint32 expectedSize, QByteArray& inflated)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return 0;
    }
    // The buffer gets its full size up front. expectedSize has passed statedSize(), so it is at
    // most 64 MiB and fits an int.
    inflated.resize(static_cast<int>(expectedSize));
    // zlib may declare its input pointer without const but only reads through it, hence the cast.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = expectedSize;
    // Z_FINISH asks for the whole stream in one call. Z_BUF_ERROR then means that the output is
    // full or that the input ran out; avail_out == 0 tells the first from the second.
    int result = inflate(&stream, Z_FINISH);
    std::array<Bytef, 64 * 1024> overflow;
    // Goes on when expectedSize bytes are filled and the stream has not ended. Each turn
    // overwrites the same 64 KiB buffer while total_out keeps counting: with 100 bytes expected
    // and 150 in the stream, 100 land in inflated, 50 here, and 150 is returned.
    while (result == Z_BUF_ERROR && stream.avail_out == 0 && static_cast<qint64>(stream.total_out) < maxCountedBytes) {
        stream.next_out = overflow.data();
        stream.avail_out = static_cast<uInt>(overflow.size());
        result = inflate(&stream, Z_FINISH);
    }
    const qint64 total = static_cast<qint64>(stream.total_out);
    inflateEnd(&stream);
    // A stream damaged or cut short within the expected length counts as broken. One that already
    // ran past it is reported by its length, which the caller refuses as a mismatch.
    if (result != Z_STREAM_END && total <= expectedSize) {
        inflated.clear();
        return 0;
    }
    // Drops the unused tail of a stream shorter than expected. An intact stream of no bytes
    // returns 0, the same as a broken one.
    inflated.resize(static_cast<int>(qMin<qint64>(total, expectedSize)));
    return total;
}

// Reads a field of hex digits; false when the line ends first or a character
// is not a hex digit.
bool readIhxHex(QFile& file, int digits, quint32& value)
{
    const QByteArray field = file.read(digits);
    if (field.size() != digits) {
        return false;
    }
    for (const char c : field) {
        // toUInt() in base 16 also takes a prefix, so a four-character field such as 0x1F would
        // pass as a number without this check.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    bool ok = false;
    value = field.toUInt(&ok, 16);
    return ok;
}

} // namespace

FirmwareImage::FirmwareImage(const MetaDataFiles& metaDataFiles, QObject* parent)
    : QObject(parent)
    , _metaDataFiles(metaDataFiles)
{
}

// The extension is compared with case, so a name ending in .BIN is unsupported. The accessors
// describe this file only after a true return; isBinFormat() then tells whether the path or the
// blocks hold the result.
bool FirmwareImage::load(const QString& imageFilename, quint32 boardId)
{
    _imageSize = 0;
    // Kept before a reader runs, because _jsonBoardIdMatches() compares the file against it.
    _boardId = boardId;

    if (imageFilename.endsWith(QLatin1String(".bin"))) {
        _binFormat = true;
        return _binLoad(imageFilename);
    }
    if (imageFilename.endsWith(QLatin1String(".px4")) || imageFilename.endsWith(QLatin1String(".apj"))) {
        // A JSON image counts as binary because _writeImage() unpacks it to a raw file and points
        // _binFilePath there.
        _binFormat = true;
        return _jsonImageLoad(imageFilename);
    }
    if (imageFilename.endsWith(QLatin1String(".ihx"))) {
        _binFormat = false;
        return _ihxLoad(imageFilename);
    }
    emit statusMessage(tr("Unsupported file format"));
    return false;
}

quint16 FirmwareImage::ihxBlockCount() const
{
    // The loader never keeps more blocks than this count can name.
    return static_cast<quint16>(_ihxBlocks.count());
}

// Valid indexes run from 0 to ihxBlockCount() - 1, in file order; address and bytes stay untouched
// when the index is out of range.
bool FirmwareImage::ihxBlock(quint16 index, quint16& address, QByteArray& bytes) const
{
    if (index >= _ihxBlocks.count()) {
        return false;
    }
    address = _ihxBlocks[index].address;
    bytes = _ihxBlocks[index].bytes;
    return true;
}

bool FirmwareImage::_binLoad(const QString& imageFilename)
{
    QFile binFile(imageFilename);
    if (!binFile.open(QIODevice::ReadOnly)) {
        emit statusMessage(tr("Unabled to open firmware file %1, %2").arg(imageFilename, binFile.errorString()));
        return false;
    }
    // The limit also makes the narrowing of the 64-bit file size to quint32 below lossless.
    if (binFile.size() > maxSectionBytes) {
        emit statusMessage(tr("Firmware file %1 is larger than any board's flash").arg(imageFilename));
        return false;
    }
    _imageSize = static_cast<quint32>(binFile.size());
    _binFilePath = imageFilename;
    return true;
}

bool FirmwareImage::_ihxLoad(const QString& imageFilename)
{
    _imageSize = 0;
    // Blocks of an earlier load must go first, or the first record could be joined to the last of
    // them.
    _ihxBlocks.clear();

    QFile ihxFile(imageFilename);
    if (!ihxFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit statusMessage(tr("Unable to open firmware file %1, error: %2").arg(imageFilename, ihxFile.errorString()));
        return false;
    }
    // Each turn consumes a record or fails, and running out of lines fails too. Only an
    // end-of-file record leads to success, so a file cut off between records is refused.
    for (int lineNumber = 1;; ++lineNumber) {
        bool endOfFile = false;
        if (!_ihxReadRecord(ihxFile, lineNumber, endOfFile)) {
            return false;
        }
        if (endOfFile) {
            qCDebug(FirmwareUpgradeLog) << "_ihxLoad - EOF";
            return true;
        }
    }
}

// The file must stand at the start of a line. False means that a status message has gone out and
// the load is over.
bool FirmwareImage::_ihxReadRecord(QFile& file, int lineNumber, bool& endOfFile)
{
    char startCode = 0;
    // getChar() fails at the end of the file, so a missing end-of-file record and an empty line
    // both end here.
    if (!file.getChar(&startCode) || startCode != ':') {
        emit statusMessage(tr("Incorrectly formatted .ihx file, line does not begin with :"));
        return false;
    }

    quint32 byteCount = 0;
    quint32 address = 0;
    quint32 recordType = 0;
    // The chain stops at the first bad field. A line starting :10010000 gives byteCount 16,
    // address 0x0100 and recordType 0.
    bool complete = readIhxHex(file, ihxByteDigits, byteCount) && readIhxHex(file, ihxAddressDigits, address) &&
                    readIhxHex(file, ihxByteDigits, recordType);
    QByteArray data;
    // The record sums to 0 modulo 256, its checksum included.
    quint32 sum = byteCount + (address >> 8) + (address & 0xFF) + recordType;
    // Two hex digits limit byteCount to 255; with 0 the data stays empty.
    for (quint32 i = 0; complete && i < byteCount; ++i) {
        quint32 byte = 0;
        complete = readIhxHex(file, ihxByteDigits, byte);
        data.append(static_cast<char>(byte));
        sum += byte;
    }
    // For the record :00000001FF the fields sum to 1 and the checksum is 0xFF; together they make
    // 0x100, whose low byte is 0, so the record is accepted.
    quint32 checksum = 0;
    if (!complete || !readIhxHex(file, ihxByteDigits, checksum)) {
        emit statusMessage(tr("Incorrectly formatted line in .ihx file, line too short"));
        return false;
    }
    // A damaged radio image must never reach the flash.
    if (((sum + checksum) & 0xFF) != 0) {
        emit statusMessage(tr("Incorrect checksum in .ihx file, line %1").arg(lineNumber));
        return false;
    }

    // The type is looked at only after the checksum has matched, so a record with a wrong sum
    // cannot end the load as if it were complete.
    if (recordType == ihxEndOfFileRecord) {
        endOfFile = true;
        return true;
    }
    // Records that extend the address beyond 16 bits are refused here too, so the quint16 of a
    // block can hold the address of whatever is kept.
    if (recordType != ihxDataRecord) {
        emit statusMessage(tr("Unsupported record type in file: %1").arg(recordType));
        return false;
    }
    // A record joins when it starts where the last block ends: after 16 bytes at 0x0400, address
    // 0x0410 joins and 0x0420 opens a new block. The sum is made in 32 bits, so a block that ends
    // at 0xFFFF is not continued by a record at 0.
    const bool joinsLastBlock = !_ihxBlocks.isEmpty() &&
                                _ihxBlocks.last().address + static_cast<quint32>(_ihxBlocks.last().bytes.size()) ==
                                    address;
    if (!joinsLastBlock && _ihxBlocks.count() >= maxIhxBlocks) {
        emit statusMessage(tr("Too many separate blocks in .ihx file, line %1").arg(lineNumber));
        return false;
    }
    _ihxAddData(joinsLastBlock, static_cast<quint16>(address), data);
    // Moves past the line ending, which the field reads leave behind. Without it the next call
    // would find a newline in place of the colon and fail.
    file.readLine();
    return true;
}

void FirmwareImage::_ihxAddData(bool joinsLastBlock, quint16 address, const QByteArray& data)
{
    if (joinsLastBlock) {
        _ihxBlocks.last().bytes.append(data);
    } else {
        _ihxBlocks.append({address, data});
        qCDebug(FirmwareUpgradeVerboseLog) << QStringLiteral("_ihxLoad - new block - address:%1 size:%2 block:%3")
                                                  .arg(address)
                                                  .arg(data.size())
                                                  .arg(_ihxBlocks.count() - 1);
    }
    // Counts data bytes only; gaps between blocks are not part of the image size.
    _imageSize += static_cast<quint32>(data.size());
}

// Only the image section decides the result: metadata that is missing or cannot be stored is
// reported, and the load goes on.
bool FirmwareImage::_jsonImageLoad(const QString& imageFilename)
{
    _imageSize = 0;

    QFile jsonFile(imageFilename);
    if (!jsonFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit statusMessage(tr("Unable to open firmware file %1, error: %2").arg(imageFilename, jsonFile.errorString()));
        return false;
    }
    // The raw text is kept beside the parsed document because _inflateJsonSection() cuts the long
    // strings out of it.
    const QByteArray text = jsonFile.readAll();
    jsonFile.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        emit statusMessage(tr("Supplied file is not a valid JSON document"));
        return false;
    }
    const QJsonObject image = document.object();

    QString errorString;
    const QStringList requiredKeys = {QLatin1String(boardIdKey), QLatin1String(imageKey), QLatin1String(imageSizeKey)};
    if (!JsonHelper::validateRequiredKeys(image, requiredKeys, errorString)) {
        emit statusMessage(tr("Firmware file missing required key: %1").arg(errorString));
        return false;
    }
    // Paired by position with keyTypes below, so a key is added, moved or removed in both lists.
    const QStringList typedKeys = {QLatin1String(boardIdKey),         QLatin1String(parameterXmlSizeKey),
                                   QLatin1String(parameterXmlKey),    QLatin1String(airframeXmlSizeKey),
                                   QLatin1String(airframeXmlKey),     QLatin1String(imageSizeKey),
                                   QLatin1String(imageKey),           QLatin1String(mavAutopilotKey)};
    const QList<QJsonValue::Type> keyTypes = {QJsonValue::Double, QJsonValue::Double, QJsonValue::String,
                                              QJsonValue::Double, QJsonValue::String, QJsonValue::Double,
                                              QJsonValue::String, QJsonValue::Double};
    if (!JsonHelper::validateKeyTypes(image, typedKeys, keyTypes, errorString)) {
        emit statusMessage(tr("Firmware file has invalid key: %1").arg(errorString));
        return false;
    }
    // Comes before the metadata is stored, so an image for another board cannot replace the stored
    // files.
    if (!_jsonBoardIdMatches(image)) {
        return false;
    }

    emit statusMessage(tr("MAV_AUTOPILOT = %1")
                           .arg(QString::number(image.value(QLatin1String(mavAutopilotKey)).toDouble(mavAutopilotPx4))));

    _storeMetaData(image, text, MetaDataKind::Parameter);
    _storeMetaData(image, text, MetaDataKind::Airframe);

    // The stated size, without the fill bytes _writeImage() may add. An unusable size becomes 0
    // here and makes the next call fail.
    _imageSize = statedSize(image, QLatin1String(imageSizeKey)).value_or(0);
    QByteArray inflatedImage;
    if (!_inflateJsonSection(image, text, QLatin1String(imageSizeKey), QLatin1String(imageKey), inflatedImage)) {
        return false;
    }
    return _writeImage(imageFilename, inflatedImage);
}

bool FirmwareImage::_jsonBoardIdMatches(const QJsonObject& image)
{
    const quint32 fileBoardId =
        Tav::checkedIntegral<quint32>(image.value(QLatin1String(boardIdKey)).toDouble()).value_or(0);
    // The family rule works one way: an image for id 9 is accepted on a board reporting 255, while
    // an image for 255 is refused on board 9.
    if (fileBoardId == _boardId || (fileBoardId == familyBoardId && _boardId == familyNewerBoardId)) {
        return true;
    }
    emit statusMessage(tr("Downloaded firmware board id does not match hardware board id: %1 != %2")
                           .arg(fileBoardId)
                           .arg(_boardId));
    return false;
}

void FirmwareImage::_storeMetaData(const QJsonObject& image, const QByteArray& text, MetaDataKind kind)
{
    const bool parameters = kind == MetaDataKind::Parameter;
    QByteArray xml;
    if (!_inflateJsonSection(image, text, QLatin1String(parameters ? parameterXmlSizeKey : airframeXmlSizeKey),
                             QLatin1String(parameters ? parameterXmlKey : airframeXmlKey), xml)) {
        // _inflateJsonSection() has already sent the reason, and the metadata file of an earlier
        // image stays as it was.
        return;
    }

    const QString path = parameters ? _metaDataFiles.parameterFile : _metaDataFiles.airframeFile;
    QString errorString;
    bool opened = false;
    if (!TavFileWriter::write(path, xml, errorString, &opened)) {
        if (!opened) {
            emit statusMessage((parameters ? tr("Unable to open parameter meta data file %1 for writing, error: %2")
                                           : tr("Unable to open airframe meta data file %1 for writing, error: %2"))
                                   .arg(path, errorString));
        } else {
            emit statusMessage((parameters ? tr("Write failed for parameter meta data file, error: %1")
                                           : tr("Write failed for airframe meta data file, error: %1"))
                                   .arg(errorString));
        }
        return;
    }
    if (parameters) {
        CompInfoParam::_cachePX4MetaDataFile(path);
    }
}

bool FirmwareImage::_writeImage(const QString& imageFilename, QByteArray image)
{
    // The bootloader programs whole 32-bit words; erased flash reads 0xFF.
    const int fill = (imageAlignment - image.size() % imageAlignment) % imageAlignment;
    // The outer remainder turns a fill of 4 into 0: an image of 10 bytes gets 2 more, one of 12
    // gets none.
    image.append(fill, static_cast<char>(erasedFlashByte));

    // The name is fixed, so images unpacked in the same directory share one path.
    const QString path = QFileInfo(imageFilename).dir().filePath(QLatin1String(unpackedImageName));
    QString errorString;
    bool opened = false;
    if (!TavFileWriter::write(path, image, errorString, &opened)) {
        emit statusMessage(opened ? tr("Write failed for decompressed image file, error: %1").arg(errorString)
                                  : tr("Unable to open decompressed file %1 for writing, error: %2").arg(path, errorString));
        return false;
    }
    _binFilePath = path;
    return true;
}

// True only when the section inflates to exactly its stated size. After a mismatch inflated may
// still hold bytes, so callers use it only on true.
bool FirmwareImage::_inflateJsonSection(const QJsonObject& image, const QByteArray& text, const QString& sizeKey,
                                        const QString& bytesKey, QByteArray& inflated)
{
    if (!image.contains(sizeKey)) {
        emit statusMessage(tr("Firmware file missing %1 key").arg(sizeKey));
        return false;
    }
    const std::optional<quint32> size = statedSize(image, sizeKey);
    if (!size) {
        emit statusMessage(tr("Firmware file has invalid decompressed size for %1").arg(sizeKey));
        return false;
    }

    // Taken from the text, not the parsed document: the strings are megabytes
    // long and only the last occurrence counts.
    const QByteArray separator = '"' + bytesKey.toLatin1() + "\": \"";
    // The quotes around the key keep a search for image from stopping at image_size. The match
    // needs exactly one space after the colon.
    const int separatorIndex = text.lastIndexOf(separator);
    if (separatorIndex < 0) {
        emit statusMessage(tr("Could not find compressed bytes for %1 in Firmware file").arg(bytesKey));
        return false;
    }
    // The separator ends with the opening quote of the value. For image it is 10 characters long,
    // so a match at 200 puts the first base64 character at 210.
    const int start = separatorIndex + separator.size();
    // Base64 text contains no quote, so the next one closes the string.
    const int end = text.indexOf('"', start);
    if (end < 0) {
        emit statusMessage(tr("Incorrectly formed compressed bytes section for %1 in Firmware file").arg(bytesKey));
        return false;
    }

    const QByteArray compressed = QByteArray::fromBase64(text.mid(start, end - start));
    const qint64 actualSize = inflateBounded(compressed, *size, inflated);
    if (actualSize == 0) {
        emit statusMessage(tr("Firmware file has 0 length %1").arg(bytesKey));
        return false;
    }
    if (actualSize != *size) {
        emit statusMessage(tr("Size for decompressed %1 does not match stored size: Expected(%1) Actual(%2)")
                               .arg(*size)
                               .arg(actualSize));
        return false;
    }
    emit statusMessage(tr("Successfully decompressed %1").arg(bytesKey));
    return true;
}
