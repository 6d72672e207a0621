/*
 * Loads a JSON list of USB boards and uses it to tell which kind of board sits behind a serial
 * port. load checks the file's header and keys, then fills three lists in turn: boards by id,
 * description patterns and manufacturer patterns. recognise searches them in that same order and
 * stops at the first match, so the order of entries in the file decides between overlapping ones.
 * The boardClasses table links both halves: it turns class texts into types while loading and
 * types into display names while matching. Before a load the lists are empty and recognise returns
 * false.
 */
#include "USBBoardCatalog.h"

#include "JsonHelper.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegExp>

namespace {

const char* const fileTypeValue = "USBBoardInfo";
constexpr int supportedVersion = 1;

const char* const boardInfoKey = "boardInfo";
const char* const descriptionFallbackKey = "boardDescriptionFallback";
const char* const manufacturerFallbackKey = "boardManufacturerFallback";
const char* const vendorIdKey = "vendorID";
const char* const productIdKey = "productID";
const char* const boardClassKey = "boardClass";
const char* const nameKey = "name";
const char* const regExpKey = "regExp";
const char* const androidOnlyKey = "androidOnly";

// One row of the table below, which is searched in both directions. A type without a row cannot be
// used in the file, as its text would read as Unknown. QT_TRANSLATE_NOOP only marks the text for
// translation and leaves it in English, so comparing it with the file works in any interface
// language.
struct BoardClass {
    TavSerialPortInfo::BoardType_t boardType;
    const char* text;
};

// The class texts of the file, which also name a board found by a fallback.
const BoardClass boardClasses[] = {
    {TavSerialPortInfo::BoardType_t::Pixhawk, QT_TRANSLATE_NOOP("USBBoardCatalog", "Pixhawk")},
    {TavSerialPortInfo::BoardType_t::PX4Flow, QT_TRANSLATE_NOOP("USBBoardCatalog", "PX4 Flow")},
    {TavSerialPortInfo::BoardType_t::RTKGPS, QT_TRANSLATE_NOOP("USBBoardCatalog", "RTK GPS")},
    {TavSerialPortInfo::BoardType_t::SiKRadio, QT_TRANSLATE_NOOP("USBBoardCatalog", "SiK Radio")},
    {TavSerialPortInfo::BoardType_t::OpenPilot, QT_TRANSLATE_NOOP("USBBoardCatalog", "OpenPilot")},
};

} // namespace

bool USBBoardCatalog::load(const QString& fileName, QString& errorString)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString = QStringLiteral("Unable to open board info json: %1").arg(file.errorString());
        return false;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        errorString = QStringLiteral("Unable to parse board info json: %1").arg(parseError.errorString());
        return false;
    }

    // A document whose root is an array gives an empty object here, so the checks below see no
    // keys.
    const QJsonObject root = document.object();
    int version = 0;
    if (!JsonHelper::validateExternalJsonFile(root, fileTypeValue, supportedVersion, version, errorString)) {
        return false;
    }
    const QList<JsonHelper::KeyValidateInfo> rootKeys = {
        {boardInfoKey, QJsonValue::Array, true},
        {descriptionFallbackKey, QJsonValue::Array, true},
        {manufacturerFallbackKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(root, rootKeys, errorString)) {
        return false;
    }

    // The && chain stops at the first failure: a bad board entry leaves both fallback lists
    // without the entries of this file.
    return _loadBoards(root.value(boardInfoKey).toArray(), errorString) &&
           _loadFallbacks(root.value(descriptionFallbackKey).toArray(), _descriptionFallbacks, errorString) &&
           _loadFallbacks(root.value(manufacturerFallbackKey).toArray(), _manufacturerFallbacks, errorString);
}

bool USBBoardCatalog::recognise(const TavSerialPortInfo& port, BoardType_t& boardType, QString& name) const
{
    for (const BoardEntry& board : _boards) {
        // An entry with vendor 100 and product 0 matches every product of vendor 100. An entry for
        // 100 and 7 must therefore stand before it in the file, or it is never reached.
        const bool anyProduct = board.productId == 0;
        if (board.vendorId == port.vendorIdentifier() && (anyProduct || board.productId == port.productIdentifier())) {
            boardType = board.boardType;
            name = board.name;
            return true;
        }
    }
    // The manufacturer text is tried only when no description pattern matched.
    return _matchFallback(_descriptionFallbacks, port.description(), boardType, name) ||
           _matchFallback(_manufacturerFallbacks, port.manufacturer(), boardType, name);
}

bool USBBoardCatalog::_loadBoards(const QJsonArray& entries, QString& errorString)
{
    // Ids are declared as Double because that is the type QJsonValue has for every number. JSON
    // has no hexadecimal form either, so a vendor id of 0x1234 stands in the file as 4660.
    const QList<JsonHelper::KeyValidateInfo> boardKeys = {
        {vendorIdKey, QJsonValue::Double, true},
        {productIdKey, QJsonValue::Double, true},
        {boardClassKey, QJsonValue::String, true},
        {nameKey, QJsonValue::String, true},
    };
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) {
            errorString = QStringLiteral("Entry in boardInfo array is not object");
            return false;
        }
        const QJsonObject board = entry.toObject();
        if (!JsonHelper::validateKeys(board, boardKeys, errorString)) {
            return false;
        }
        BoardType_t boardType = BoardType_t::Unknown;
        if (!_readBoardClass(board, boardType, errorString)) {
            return false;
        }
        _boards.append({board.value(vendorIdKey).toInt(), board.value(productIdKey).toInt(), boardType,
                        board.value(nameKey).toString()});
    }
    return true;
}

// Serves both fallback arrays; the caller passes the list to fill.
bool USBBoardCatalog::_loadFallbacks(const QJsonArray& entries, QList<FallbackEntry>& fallbacks, QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> fallbackKeys = {
        {regExpKey, QJsonValue::String, true},
        {boardClassKey, QJsonValue::String, true},
        {androidOnlyKey, QJsonValue::Bool, false},
    };
    for (const QJsonValue& entry : entries) {
        if (!entry.isObject()) {
            errorString = QStringLiteral("Entry in boardFallback array is not object");
            return false;
        }
        const QJsonObject fallback = entry.toObject();
        if (!JsonHelper::validateKeys(fallback, fallbackKeys, errorString)) {
            return false;
        }
        BoardType_t boardType = BoardType_t::Unknown;
        // Checked for Android entries too, so an unknown class in one of them stops loading
        // although _matchFallback would skip the entry.
        if (!_readBoardClass(fallback, boardType, errorString)) {
            return false;
        }
        // A missing androidOnly reads as false, which keeps the entry in use for this build.
        fallbacks.append({fallback.value(regExpKey).toString(), boardType, fallback.value(androidOnlyKey).toBool()});
    }
    return true;
}

bool USBBoardCatalog::_readBoardClass(const QJsonObject& entry, BoardType_t& boardType, QString& errorString)
{
    const QString boardClass = entry.value(boardClassKey).toString();
    boardType = _boardClassStringToType(boardClass);
    // Unknown can serve as the "not found" mark because no row of boardClasses has that type.
    if (boardType == BoardType_t::Unknown) {
        errorString = QStringLiteral("Bad board class %1").arg(boardClass);
        return false;
    }
    return true;
}

bool USBBoardCatalog::_matchFallback(const QList<FallbackEntry>& fallbacks, const QString& text,
                                     BoardType_t& boardType, QString& name)
{
    for (const FallbackEntry& fallback : fallbacks) {
        // Android patterns are loose enough to catch any USB serial adapter;
        // this build never runs there.
        if (fallback.androidOnly) {
            continue;
        }
        QRegExp pattern(fallback.regExp, Qt::CaseInsensitive);
        // The pattern may match anywhere in the text and in any case: "px4" finds "Board PX4 v2".
        // A pattern meant for the whole text needs its own ^ and $.
        if (pattern.indexIn(text) != -1) {
            boardType = fallback.boardType;
            name = _boardClassName(fallback.boardType);
            return true;
        }
    }
    return false;
}

// The comparison is exact, including case and spaces: "PX4 Flow" is found, "px4 flow" gives
// Unknown.
USBBoardCatalog::BoardType_t USBBoardCatalog::_boardClassStringToType(const QString& boardClass)
{
    for (const BoardClass& known : boardClasses) {
        if (boardClass == QLatin1String(known.text)) {
            return known.boardType;
        }
    }
    return BoardType_t::Unknown;
}

QString USBBoardCatalog::_boardClassName(BoardType_t boardType)
{
    for (const BoardClass& known : boardClasses) {
        if (known.boardType == boardType) {
            // Translated at each call, in the context the table's texts were marked with; the two
            // context names must stay equal or the lookup finds no translation.
            return tr(known.text);
        }
    }
    // Not reached for loaded entries, as _readBoardClass refuses a class without a row.
    return QString();
}
