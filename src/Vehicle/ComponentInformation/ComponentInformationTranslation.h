#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

class TavCachedFileDownload;

// Translates a component metadata JSON file into the user's language. The
// translation summary names a Qt Linguist TS file per locale; the metadata's
// own "translation" object says which of its texts may be translated and
// under which TS keys. Every file involved comes from a vehicle, so sizes,
// nesting and the translated text are bounded. GUI thread only, one
// translation at a time.
class ComponentInformationTranslation : public QObject
{
    Q_OBJECT

public:
    ComponentInformationTranslation(QObject* parent, TavCachedFileDownload* cachedFileDownload);

    // Larger summary, metadata or TS files are not read.
    static constexpr qint64 maxInputFileBytes = 32 * 1024 * 1024;
    // Characters of translated text put into one file: one long TS text
    // named by every field would otherwise multiply into a huge file.
    static constexpr qint64 maxTranslatedTextLength = 16 * 1024 * 1024;
    // Nesting of translation descriptions, "$ref" links included, so that a
    // reference to itself ends.
    static constexpr int maxDescriptionDepth = 64;

    // True when the TS download started: downloadComplete follows once.
    // False when there is nothing to translate or the download did not start.
    bool downloadAndTranslate(const QString& summaryJsonFile, const QString& toTranslateJsonFile, int maxCacheAgeSec);

    // The TS url of the locale, or empty.
    QString getUrlFromSummaryJson(const QString& summaryJsonFile, const QString& locale) const;

    // Writes the translated copy into this object's private temporary folder
    // and returns its name; empty on failure. The copy is overwritten by the
    // next translation.
    QString translateJsonUsingTS(const QString& toTranslateJsonFile, const QString& tsFile) const;

signals:
    void downloadComplete(const QString& translatedJsonTempFile, const QString& errorMsg);

public slots:
    void onDownloadCompleted(const QString& remoteFile, const QString& localFile, const QString& errorMsg);

private:
    // TS context name (a translation path) to its translated text.
    using Translations = QHash<QString, QString>;

    // The state of translating one file.
    struct TranslationPass {
        // Sets target to the translation of key; false when there is none
        // or the translated text grows beyond its bound.
        bool apply(const QString& key, QJsonValue& target);

        QJsonObject defs;
        Translations translations;
        int depth = 0;
        qint64 translatedLength = 0;
        bool failed = false;
    };

    static QJsonObject _translateJson(const QJsonObject& translationObject, TranslationPass& pass, QJsonObject root);
    static QJsonObject _translateItems(const QString& path, const QJsonObject& items, TranslationPass& pass,
                                       QJsonObject object);
    static QJsonValue _translateValue(const QString& path, const QJsonObject& description, TranslationPass& pass,
                                      QJsonValue value);
    static QJsonArray _translateList(const QString& path, const QJsonObject& listDescription, TranslationPass& pass,
                                     QJsonArray elements);
    static QJsonObject _translateFields(const QString& path, const QJsonArray& fieldNames, TranslationPass& pass,
                                        QJsonObject object);
    static QJsonObject _translateGlobalFields(const QJsonArray& fieldNames, TranslationPass& pass, QJsonObject object);

    QString _tempFilePath(const QString& fileName) const;
    QString _writeTranslatedJson(const QString& toTranslateJsonFile, const QJsonObject& root) const;

    TavCachedFileDownload* _cachedFileDownload = nullptr;
    QString _toTranslateJsonFile;
    // Only this user may enter it, so no one can plant the files we write.
    QTemporaryDir _tempDir;
};
