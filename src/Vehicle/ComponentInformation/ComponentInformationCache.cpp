#include "ComponentInformationCache.h"

#include "TavLoggingCategory.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

#include <iterator>
#include <limits>

TAV_LOGGING_CATEGORY(ComponentInformationCacheLog, "ComponentInformationCacheLog")

namespace {

constexpr const char* metaSuffix = ".meta";
constexpr const char* cacheSuffix = ".cache";
// A file on its way into the cache; the next scan deletes a leftover one.
constexpr const char* partialSuffix = ".part";

// The ".meta" file: magic, version and access counter, little-endian.
constexpr quint32 metaMagic = 0x9a9cad0e;
constexpr quint32 metaVersion = 0;
constexpr int metaRecordSize = 16;
// Never given to an entry: the counter after it would wrap to 0.
constexpr quint64 invalidAccessCounter = std::numeric_limits<quint64>::max();

struct CacheMetaRecord {
    quint32 magic = 0;
    quint32 version = 0;
    quint64 accessCounter = 0;
};

QByteArray encodeMetaRecord(quint64 accessCounter)
{
    QByteArray bytes(metaRecordSize, '\0');
    qToLittleEndian<quint32>(metaMagic, bytes.data());
    qToLittleEndian<quint32>(metaVersion, bytes.data() + 4);
    qToLittleEndian<quint64>(accessCounter, bytes.data() + 8);
    return bytes;
}

bool readMetaRecord(QFile& file, CacheMetaRecord& record)
{
    const QByteArray bytes = file.read(metaRecordSize);
    if (bytes.size() != metaRecordSize) {
        return false;
    }
    record.magic = qFromLittleEndian<quint32>(bytes.constData());
    record.version = qFromLittleEndian<quint32>(bytes.constData() + 4);
    record.accessCounter = qFromLittleEndian<quint64>(bytes.constData() + 8);
    return true;
}

// Tags become file names in the cache directory, so one must not be able to
// name a file anywhere else.
bool isSafeFileTag(const QString& fileTag)
{
    static const QRegularExpression safeTag(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (safeTag.match(fileTag).hasMatch()) {
        return true;
    }
    qCWarning(ComponentInformationCacheLog).noquote() << "Refusing file tag" << fileTag;
    return false;
}

} // namespace

ComponentInformationCache::ComponentInformationCache(const QDir& dir, int maxNumFiles)
    : _dir(dir)
    , _maxNumFiles(maxNumFiles)
{
}

QString ComponentInformationCache::access(const QString& fileTag)
{
    if (!isSafeFileTag(fileTag)) {
        return QString();
    }
    const QString metaFileName = _metaFileName(fileTag);
    const QString cacheFileName = _cacheFileName(fileTag);
    if (!QFile::exists(metaFileName) || !QFile::exists(cacheFileName)) {
        qCDebug(ComponentInformationCacheLog).noquote() << "Cache miss for" << fileTag;
        return QString();
    }

    qCDebug(ComponentInformationCacheLog).noquote() << "Cache hit for" << fileTag;
    _writeMetaRecord(metaFileName, _nextAccessCounter);
    _recordUse(fileTag);
    return cacheFileName;
}

QString ComponentInformationCache::insert(const QString& fileTag, const QString& fileName)
{
    if (!isSafeFileTag(fileTag)) {
        return QString();
    }
    const QString metaFileName = _metaFileName(fileTag);
    const QString cacheFileName = _cacheFileName(fileTag);
    // A ".meta" file alone is what is left of a broken entry; the new file
    // replaces it below.
    if (QFile::exists(cacheFileName)) {
        qCDebug(ComponentInformationCacheLog).noquote() << "Not inserting, entry already exists" << fileTag;
        QFile::remove(fileName);
        return cacheFileName;
    }

    if (!_moveIntoCache(fileName, cacheFileName)) {
        qCWarning(ComponentInformationCacheLog).noquote() << "File rename failed from:to" << fileName << cacheFileName;
        return QString();
    }
    _writeMetaRecord(metaFileName, _nextAccessCounter);
    _recordUse(fileTag);
    return cacheFileName;
}

void ComponentInformationCache::initializeDirectory()
{
    if (!_dir.mkpath(QStringLiteral("."))) {
        qCWarning(ComponentInformationCacheLog).noquote() << "Failed to create dir" << _dir.path();
    }

    const QStringList fileNames = _dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& fileName : fileNames) {
        if (fileName.endsWith(QLatin1String(metaSuffix))) {
            _loadEntry(fileName);
        } else if (!fileName.endsWith(QLatin1String(cacheSuffix))) {
            QFile::remove(_dir.filePath(fileName));
        }
    }
    removeOldEntries();
}

void ComponentInformationCache::removeOldEntries()
{
    while (_cachedFiles.size() > _maxNumFiles) {
        const auto oldest = _cachedFiles.begin();
        QFile::remove(_metaFileName(oldest.value()));
        QFile::remove(_cacheFileName(oldest.value()));
        qCDebug(ComponentInformationCacheLog).noquote()
            << "Removing cache entry num:counter:file" << _cachedFiles.size() << oldest.key() << oldest.value();
        _cachedFiles.erase(oldest);
    }
}

QString ComponentInformationCache::_metaFileName(const QString& fileTag) const
{
    return _dir.absoluteFilePath(fileTag + QLatin1String(metaSuffix));
}

QString ComponentInformationCache::_cacheFileName(const QString& fileTag) const
{
    return _dir.absoluteFilePath(fileTag + QLatin1String(cacheSuffix));
}

void ComponentInformationCache::_loadEntry(const QString& metaFileName)
{
    const QString fileTag = metaFileName.chopped(static_cast<int>(qstrlen(metaSuffix)));
    QFile metaFile(_dir.filePath(metaFileName));
    CacheMetaRecord record;
    const bool valid = metaFile.open(QIODevice::ReadOnly) && readMetaRecord(metaFile, record) &&
                       record.magic == metaMagic && record.version == metaVersion &&
                       record.accessCounter != invalidAccessCounter && QFile::exists(_cacheFileName(fileTag));
    metaFile.close();
    if (!valid) {
        qCWarning(ComponentInformationCacheLog).noquote() << "Validation failed, removing cache files" << metaFileName;
        QFile::remove(_metaFileName(fileTag));
        QFile::remove(_cacheFileName(fileTag));
        return;
    }

    _cachedFiles[record.accessCounter] = fileTag;
    qCDebug(ComponentInformationCacheLog).noquote()
        << "Found cached file:counter" << metaFileName << record.accessCounter;
    if (record.accessCounter >= _nextAccessCounter) {
        _nextAccessCounter = record.accessCounter + 1;
    }
}

bool ComponentInformationCache::_moveIntoCache(const QString& fileName, const QString& cacheFileName) const
{
    // A rename within one file system is atomic, but across file systems Qt
    // copies: the copy is made under a name of its own, and only the complete
    // file takes the entry's name.
    const QString partialFileName = cacheFileName + QLatin1String(partialSuffix);
    QFile::remove(partialFileName);
    if (!QFile::rename(fileName, partialFileName)) {
        return false;
    }
    if (QFile::rename(partialFileName, cacheFileName)) {
        return true;
    }
    QFile::rename(partialFileName, fileName);
    return false;
}

void ComponentInformationCache::_writeMetaRecord(const QString& metaFileName, quint64 accessCounter) const
{
    // Written aside and renamed over the old record, so no reader ever sees
    // half of one.
    QSaveFile metaFile(metaFileName);
    if (!metaFile.open(QIODevice::WriteOnly)) {
        qCWarning(ComponentInformationCacheLog).noquote() << "Failed to open" << metaFileName << metaFile.errorString();
        return;
    }
    const QByteArray record = encodeMetaRecord(accessCounter);
    if (metaFile.write(record) != record.size() || !metaFile.commit()) {
        qCWarning(ComponentInformationCacheLog).noquote()
            << "Meta write failed" << metaFileName << metaFile.errorString();
    }
}

void ComponentInformationCache::_recordUse(const QString& fileTag)
{
    for (auto it = _cachedFiles.begin(); it != _cachedFiles.end();) {
        it = it.value() == fileTag ? _cachedFiles.erase(it) : std::next(it);
    }
    _cachedFiles[_nextAccessCounter++] = fileTag;
    removeOldEntries();
}
