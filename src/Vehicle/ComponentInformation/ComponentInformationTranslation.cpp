/*
 * Turns a metadata JSON file into a copy with its texts in the system's language. A summary file
 * gives the address of a TS file for the locale, which is downloaded, inflated when compressed and
 * read into a table from path to text. The JSON file's own "translation" object then steers a
 * recursive walk that returns changed copies and looks up a key for each text. One TranslationPass
 * carries the table, definitions, depth and failure flag through the walk. The file to translate
 * is kept in a member between request and download signal, so one run has to end before the next
 * begins.
 */
#include "ComponentInformationTranslation.h"

#include "JsonHelper.h"
#include "TavCachedFileDownload.h"
#include "TavFileDownload.h"
#include "TavFileWriter.h"
#include "TavLZMA.h"
#include "TavLoggingCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

TAV_LOGGING_CATEGORY(ComponentInformationTranslationLog, "ComponentInformationTranslationLog")

namespace {

constexpr const char* translatedJsonFileName = "tav_translated_metadata.json";
constexpr const char* decompressedTsFileName = "tav_translation_file_decompressed.ts";
// "$ref" values point into "$defs" as "#/$defs/<name>".
constexpr int refPrefixLength = 8;

// The cached downloader reads any address that is not http(s) as a local
// file, so a vehicle must not be able to name anything else.
bool isFetchableUrl(const QUrl& url)
{
    // QUrl gives the scheme in lower case, so an upper-case HTTP in the text matches too.
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool isCompressedFile(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".lzma"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String(".xz"), Qt::CaseInsensitive);
}

bool openBoundedJsonFile(const QString& fileName, QJsonDocument& document, QString& errorString)
{
    // The size is checked before the file is read, which bounds the memory a metadata file can
    // take. A file of exactly the limit passes. A missing file has size 0 here and is left for the
    // open below to report.
    const QFileInfo info(fileName);
    if (info.size() > ComponentInformationTranslation::maxInputFileBytes) {
        errorString = QObject::tr("File %1 is larger than %2 bytes")
                          .arg(fileName)
                          .arg(ComponentInformationTranslation::maxInputFileBytes);
        return false;
    }
    return JsonHelper::openJsonFile(fileName, document, errorString);
}

// "#/$defs/param" gives "param". The prefix is cut off by length, not compared. A missing or
// shorter "$ref" gives an empty name; when "$defs" has no such entry, the lookup yields an empty
// description, which changes nothing.
QString refName(const QJsonObject& description)
{
    return description.value(QLatin1String("$ref")).toString().mid(refPrefixLength);
}

// One context of a TS file gives at most one pair: its name and the last
// translation of its messages. A context cut off by the end of the data or
// an XML error gives none.
void readContext(QXmlStreamReader& xml, QHash<QString, QString>& translations)
{
    QString name;
    QString translation;
    // Tells the context's own name from one inside a message, and keeps translations found outside
    // a message from counting.
    bool inMessage = false;
    while (!(xml.isEndElement() && xml.name() == QLatin1String("context"))) {
        // Without this exit a file that ends inside a context would loop forever, as its end tag
        // never comes. It also catches the error that readElementText raises when a name or
        // translation holds a child element.
        if (xml.atEnd() || xml.hasError()) {
            return;
        }
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            inMessage = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            inMessage = false;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("name") && !inMessage) {
            name = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation") && inMessage) {
            translation = xml.readElementText();
        }
    }
    // An empty translation is left out, so the original text stays in the JSON. When two contexts
    // have the same name, the later one wins.
    if (!name.isEmpty() && !translation.isEmpty()) {
        translations[name] = translation;
    }
}

// The pairs read before an XML error count: a TS file that breaks off still
// translates what it got to.
bool readTranslations(const QString& tsFile, QHash<QString, QString>& translations)
{
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Failed opening TS file" << tsFile << file.errorString();
        return false;
    }
    if (file.size() > ComponentInformationTranslation::maxInputFileBytes) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "TS file" << tsFile << "is larger than" << ComponentInformationTranslation::maxInputFileBytes << "bytes";
        return false;
    }
    QXmlStreamReader xml(file.readAll());
    file.close();

    bool inTS = false;
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("TS")) {
            inTS = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("TS")) {
            inTS = false;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("context") && inTS) {
            // Leaves the reader on the context's end tag, so the next readNext goes on behind it.
            readContext(xml, translations);
        }
    }
    return true;
}

} // namespace

ComponentInformationTranslation::ComponentInformationTranslation(QObject* parent,
                                                                 TavCachedFileDownload* cachedFileDownload)
    : QObject(parent)
    , _cachedFileDownload(cachedFileDownload)
{
}

// True means that a download is under way and its result will come through onDownloadCompleted. On
// false nothing is pending, and the caller has to go on with the untranslated file by itself.
bool ComponentInformationTranslation::downloadAndTranslate(const QString& summaryJsonFile,
                                                           const QString& toTranslateJsonFile, int maxCacheAgeSec)
{
    _toTranslateJsonFile = toTranslateJsonFile;

    // The name has the form language_COUNTRY, such as de_DE. The summary file has to use exactly
    // this as its key; there is no fallback to the language alone.
    const QString locale = QLocale::system().name();
    const QString urlText = getUrlFromSummaryJson(summaryJsonFile, locale);
    if (urlText.isEmpty()) {
        return false;
    }
    const QUrl url(urlText);
    if (!isFetchableUrl(url)) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Refusing translation url" << urlText << "- only http and https are fetched";
        return false;
    }

    // Connected before the download starts, so that a completion signal sent during the call is
    // not missed. The failure path has to undo it, or the next attempt would be connected twice
    // and run the slot twice.
    connect(_cachedFileDownload, &TavCachedFileDownload::downloadComplete, this,
            &ComponentInformationTranslation::onDownloadCompleted);
    if (!_cachedFileDownload->download(url.toString(), maxCacheAgeSec)) {
        qCWarning(ComponentInformationTranslationLog) << "Metadata translation download failed";
        disconnect(_cachedFileDownload, &TavCachedFileDownload::downloadComplete, this,
                   &ComponentInformationTranslation::onDownloadCompleted);
        return false;
    }
    return true;
}

QString ComponentInformationTranslation::getUrlFromSummaryJson(const QString& summaryJsonFile,
                                                               const QString& locale) const
{
    QJsonDocument document;
    QString errorString;
    if (!openBoundedJsonFile(summaryJsonFile, document, errorString)) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Metadata translation summary json file open failed:" << errorString;
        return QString();
    }

    const QJsonObject localeObject = document.object().value(locale).toObject();
    if (localeObject.isEmpty()) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << QStringLiteral("Locale %1 not found in json").arg(locale);
        return QString();
    }

    const QString url = localeObject.value(QLatin1String("url")).toString();
    if (url.isEmpty()) {
        qCWarning(ComponentInformationTranslationLog).noquote() << QStringLiteral("Locale %1: no url set").arg(locale);
    }
    return url;
}

void ComponentInformationTranslation::onDownloadCompleted(const QString& remoteFile, const QString& localFile,
                                                          const QString& errorMsg)
{
    // The manager also gives this downloader to other users, so the slot has to let go at once;
    // otherwise it would take the end of someone else's download for its own.
    disconnect(_cachedFileDownload, &TavCachedFileDownload::downloadComplete, this,
               &ComponentInformationTranslation::onDownloadCompleted);

    // Each step below runs only while this is empty, so the first failure is the one reported.
    QString error = errorMsg;
    QString tsFile = localFile;
    if (error.isEmpty() && isCompressedFile(localFile)) {
        tsFile = _tempFilePath(QLatin1String(decompressedTsFileName));
        if (tsFile.isEmpty() || !TavLZMA::inflateLZMAFile(localFile, tsFile)) {
            error = tr("Inflate of compressed json failed, ") + remoteFile;
        }
    }

    QString translated;
    if (error.isEmpty()) {
        translated = translateJsonUsingTS(_toTranslateJsonFile, tsFile);
        if (translated.isEmpty()) {
            error = tr("Failed to translate json file");
        }
    }

    // The inflated copy is needed only during the translation. When the download was not
    // compressed both names are the same, and the file is left to the call below.
    if (tsFile != localFile) {
        QFile::remove(tsFile);
    }
    TavFileDownload::removeDownloadedFile(localFile);
    // Exactly one of the two is filled: a file name on success, an error text on failure.
    emit downloadComplete(translated, error);
}

// Returns the name of the written file, or an empty string on any failure. The input file itself
// is not changed. The cheap check for a "translation" object comes before the TS file is read,
// since without that object there is nothing to steer the walk.
QString ComponentInformationTranslation::translateJsonUsingTS(const QString& toTranslateJsonFile,
                                                              const QString& tsFile) const
{
    qCInfo(ComponentInformationTranslationLog).noquote() << "Translating" << toTranslateJsonFile << "using" << tsFile;

    QJsonDocument document;
    QString errorString;
    if (!openBoundedJsonFile(toTranslateJsonFile, document, errorString)) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Metadata json file to translate open failed:" << errorString;
        return QString();
    }
    QJsonObject root = document.object();
    const QJsonObject translationObject = root.value(QLatin1String("translation")).toObject();
    if (translationObject.isEmpty()) {
        qCWarning(ComponentInformationTranslationLog) << "json file does not contain 'translation' object";
        return QString();
    }

    TranslationPass pass;
    if (!readTranslations(tsFile, pass.translations)) {
        return QString();
    }
    if (pass.translations.isEmpty()) {
        qCWarning(ComponentInformationTranslationLog) << "No translations found in TS file";
        return QString();
    }

    root = _translateJson(translationObject, pass, root);
    // A pass that hit a limit may have translated some texts already; the whole result is dropped,
    // so no half-translated file is written.
    if (pass.failed) {
        return QString();
    }
    return _writeTranslatedJson(toTranslateJsonFile, root);
}

// Replaces the target when the table has the key, and otherwise leaves it as it is. A false result
// means either no translation or a failed pass, and callers need not tell them apart because the
// flag stays set.
bool ComponentInformationTranslation::TranslationPass::apply(const QString& key, QJsonValue& target)
{
    const auto translation = translations.constFind(key);
    if (failed || translation == translations.cend()) {
        return false;
    }
    // Counted at each use, not once per table entry: a text of 100 characters put into 30 fields
    // adds 3000. This bounds the size of the output, which a small table and a wide description
    // could otherwise blow up.
    translatedLength += translation->size();
    if (translatedLength > maxTranslatedTextLength) {
        qCWarning(ComponentInformationTranslationLog)
            << "Translated texts longer than" << maxTranslatedTextLength << "characters";
        failed = true;
        return false;
    }
    target = *translation;
    return true;
}

// The walk starts with an empty path, so a top-level key "a" gets the path "/a". When both "items"
// and "$ref" are present, the second works on the result of the first.
QJsonObject ComponentInformationTranslation::_translateJson(const QJsonObject& translationObject, TranslationPass& pass,
                                                            QJsonObject root)
{
    pass.defs = translationObject.value(QLatin1String("$defs")).toObject();
    if (translationObject.contains(QLatin1String("items"))) {
        root = _translateItems(QString(), translationObject.value(QLatin1String("items")).toObject(), pass, root);
    }
    if (translationObject.contains(QLatin1String("$ref"))) {
        root = _translateItems(QString(), pass.defs.value(refName(translationObject)).toObject(), pass, root);
    }
    return root;
}

QJsonObject ComponentInformationTranslation::_translateItems(const QString& path, const QJsonObject& items,
                                                             TranslationPass& pass, QJsonObject object)
{
    for (auto item = items.constBegin(); item != items.constEnd(); ++item) {
        // "*" stands for each key the object has at this moment; the list is a copy, so the
        // assignments below do not disturb the loop.
        const QStringList keys = item.key() == QLatin1String("*") ? object.keys() : QStringList{item.key()};
        for (const QString& key : keys) {
            // Without this test the assignment would add a key that the original document does not
            // have.
            if (object.contains(key)) {
                object[key] = _translateValue(path + '/' + key, item.value().toObject(), pass, object.value(key));
            }
        }
    }
    return object;
}

// Applies the parts of one description in a fixed order, each to the result of the one before. A
// field named in both "translate" and "translate-global" is therefore looked up globally by its
// already translated text.
QJsonValue ComponentInformationTranslation::_translateValue(const QString& path, const QJsonObject& description,
                                                            TranslationPass& pass, QJsonValue value)
{
    if (pass.failed) {
        return value;
    }
    // A "$ref" can lead back to its own definition without going any deeper into the value, so the
    // data alone does not end the recursion; this limit does. Both early returns come before the
    // counter is raised, which keeps it balanced with the decrement at the end.
    if (pass.depth >= maxDescriptionDepth) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Translation descriptions nested deeper than" << maxDescriptionDepth << "at" << path;
        pass.failed = true;
        return value;
    }
    ++pass.depth;

    // A description that does not fit the value leaves the value alone
    // rather than replacing it with an empty array or object.
    if (description.contains(QLatin1String("list")) && value.isArray()) {
        value = _translateList(path, description.value(QLatin1String("list")).toObject(), pass, value.toArray());
    }
    if (description.contains(QLatin1String("translate")) && value.isObject()) {
        value = _translateFields(path, description.value(QLatin1String("translate")).toArray(), pass, value.toObject());
    }
    if (description.contains(QLatin1String("translate-global")) && value.isObject()) {
        value = _translateGlobalFields(description.value(QLatin1String("translate-global")).toArray(), pass,
                                       value.toObject());
    }
    if (description.contains(QLatin1String("items")) && value.isObject()) {
        value = _translateItems(path, description.value(QLatin1String("items")).toObject(), pass, value.toObject());
    }
    // The definition is applied to the same value under the same path; only the depth grows.
    if (description.contains(QLatin1String("$ref"))) {
        value = _translateValue(path, pass.defs.value(refName(description)).toObject(), pass, value);
    }

    --pass.depth;
    return value;
}

// The list's description also serves as that of each element. With "key" set to "name", an element
// whose name is "X" in the list "/modes" gets the path "/modes/X", whatever its position; without
// such a field the first element gets "/modes/0". Elements with equal identifiers share their
// translations.
QJsonArray ComponentInformationTranslation::_translateList(const QString& path, const QJsonObject& listDescription,
                                                           TranslationPass& pass, QJsonArray elements)
{
    const QString idField = listDescription.value(QLatin1String("key")).toString();
    for (int i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements.at(i).toObject();
        // Taken from the element before it is translated, so the path is made of the original text
        // even when the identifying field is itself translated.
        const QString identifier =
            !idField.isEmpty() && element.contains(idField) ? element.value(idField).toString() : QString::number(i);
        elements[i] = _translateValue(path + '/' + identifier, listDescription, pass, elements.at(i));
    }
    return elements;
}

// Looks texts up by position in the document: the field "label" of "/modes/X" has the key
// "/modes/X/label", and if it is an array, its second entry has "/modes/X/label/1". A missing
// field is neither string nor array and is not added.
QJsonObject ComponentInformationTranslation::_translateFields(const QString& path, const QJsonArray& fieldNames,
                                                              TranslationPass& pass, QJsonObject object)
{
    for (const QJsonValue& fieldNameValue : fieldNames) {
        const QString fieldName = fieldNameValue.toString();
        const QString fieldPath = path + '/' + fieldName;
        QJsonValue field = object.value(fieldName);
        if (field.isString() && pass.apply(fieldPath, field)) {
            object[fieldName] = field;
        } else if (field.isArray()) {
            QJsonArray elements = field.toArray();
            for (int i = 0; i < elements.size(); ++i) {
                QJsonValue element = elements.at(i);
                if (pass.apply(fieldPath + '/' + QString::number(i), element)) {
                    elements[i] = element;
                }
            }
            object[fieldName] = elements;
        }
    }
    return object;
}

QJsonObject ComponentInformationTranslation::_translateGlobalFields(const QJsonArray& fieldNames, TranslationPass& pass,
                                                                    QJsonObject object)
{
    // One translation serves every field of that name with the same text.
    for (const QJsonValue& fieldNameValue : fieldNames) {
        const QString fieldName = fieldNameValue.toString();
        // The key is made of the field name and the original text, not of the path: a field "unit"
        // with the text "deg" is looked up as "$globals/unit/deg" wherever it occurs.
        const QString globalPath = QStringLiteral("$globals/") + fieldName + '/';
        QJsonValue field = object.value(fieldName);
        if (field.isString() && pass.apply(globalPath + field.toString(), field)) {
            object[fieldName] = field;
        } else if (field.isArray()) {
            QJsonArray elements = field.toArray();
            for (int i = 0; i < elements.size(); ++i) {
                QJsonValue element = elements.at(i);
                if (element.isString() && pass.apply(globalPath + element.toString(), element)) {
                    elements[i] = element;
                }
            }
            object[fieldName] = elements;
        }
    }
    return object;
}

// Callers have to treat an empty result as a failure. The file names used are constant, so each
// translation works with the same paths as the one before.
QString ComponentInformationTranslation::_tempFilePath(const QString& fileName) const
{
    if (!_tempDir.isValid()) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "No private temporary folder:" << _tempDir.errorString();
        return QString();
    }
    return _tempDir.filePath(fileName);
}

// The result has the same name each time, so the receiver has to be done with one translated file
// before the next translation is written.
QString ComponentInformationTranslation::_writeTranslatedJson(const QString& toTranslateJsonFile,
                                                              const QJsonObject& root) const
{
    const QString outputFile = _tempFilePath(QLatin1String(translatedJsonFileName));
    if (outputFile.isEmpty()) {
        return QString();
    }
    QString errorString;
    if (!TavFileWriter::write(outputFile, QJsonDocument(root).toJson(QJsonDocument::Indented), errorString)) {
        qCWarning(ComponentInformationTranslationLog).noquote()
            << "Writing translated json failed" << outputFile << errorString;
        return QString();
    }
    qCInfo(ComponentInformationTranslationLog).noquote()
        << "JSON file" << toTranslateJsonFile << "successfully translated to" << outputFile;
    return outputFile;
}
