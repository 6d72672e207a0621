#include "ComponentInformationCache.h"

#include "TavFileWriter.h"
#include "TavLoggingCategory.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <cstdio>
#include <iterator>
#include <limits>

TAV_LOGGING_CATEGORY(ComponentInformationCacheLog, "ComponentInformationCacheLog")

namespace {

constexpr const char* metaSuffix = ".meta";
constexpr const char* cacheSuffix = ".cache";

// The ".meta" file: magic, version, access counter and the size of the
// ".cache" file, little-endian. The size tells a cached file that a full disk
// cut short from a whole one; records without it (version 0) are refused, so
// such entries are downloaded once more.
constexpr quint32 metaMagic = 0x9a9cad0e;
constexpr quint32 metaVersion = 1;
constexpr int metaRecordSize = 24;
// Never given to an entry: the counter after it would wrap to 0.
constexpr quint64 invalidAccessCounter = std::numeric_limits<quint64>::max();

struct CacheMetaRecord {
    quint32 magic = 0;
    quint32 version = 0;
    quint64 accessCounter = 0;
    quint64 cacheFileBytes = 0;
};

QByteArray encodeMetaRecord(quint64 accessCounter, quint64 cacheFileBytes)
{
    QByteArray bytes(metaRecordSize, '\0');
    qToLittleEndian<quint32>(metaMagic, bytes.data());
    qToLittleEndian<quint32>(metaVersion, bytes.data() + 4);
    qToLittleEndian<quint64>(accessCounter, bytes.data() + 8);
    qToLittleEndian<quint64>(cacheFileBytes, bytes.data() + 16);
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
    record.cacheFileBytes = qFromLittleEndian<quint64>(bytes.constData() + 16);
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
    _writeMetaRecord(metaFileName, _nextAccessCounter, QFileInfo(cacheFileName).size());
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
    // Only a whole entry is kept. A ".meta" file alone is what is left of a
    // broken entry, and a ".cache" file alone has no recorded size to show
    // that it is not cut (a full disk refused its record, or an earlier run
    // left it): the new file replaces either below.
    if (QFile::exists(cacheFileName) && QFile::exists(metaFileName)) {
        qCDebug(ComponentInformationCacheLog).noquote() << "Not inserting, entry already exists" << fileTag;
        QFile::remove(fileName);
        return cacheFileName;
    }

    qint64 cacheFileBytes = 0;
    if (!_moveIntoCache(fileName, cacheFileName, cacheFileBytes)) {
        return QString();
    }
    _writeMetaRecord(metaFileName, _nextAccessCounter, cacheFileBytes);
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
    const QFileInfo cacheFile(_cacheFileName(fileTag));
    CacheMetaRecord record;
    const bool valid = metaFile.open(QIODevice::ReadOnly) && readMetaRecord(metaFile, record) &&
                       record.magic == metaMagic && record.version == metaVersion &&
                       record.accessCounter != invalidAccessCounter && cacheFile.exists() &&
                       static_cast<quint64>(cacheFile.size()) == record.cacheFileBytes;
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

bool ComponentInformationCache::_moveIntoCache(const QString& fileName, const QString& cacheFileName,
                                               qint64& cacheFileBytes) const
{
    // Renamed where it can be, which is atomic; across file systems it is
    // copied, as QFile::rename would, but so that a full disk never leaves
    // a cut file under the entry's name. Metadata files are small: their
    // size was checked before they are offered to the cache.
    if (std::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(cacheFileName).constData()) == 0) {
        cacheFileBytes = QFileInfo(cacheFileName).size();
        return true;
    }
    QFile source(fileName);
    const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    if (source.error() != QFileDevice::NoError) {
        qCWarning(ComponentInformationCacheLog).noquote()
            << "Cannot read file for the cache" << fileName << source.errorString();
        return false;
    }
    source.close();
    QString errorString;
    if (!TavFileWriter::write(cacheFileName, bytes, errorString)) {
        qCWarning(ComponentInformationCacheLog).noquote()
            << "Cannot write cache file" << cacheFileName << errorString;
        return false;
    }
    QFile::remove(fileName);
    cacheFileBytes = bytes.size();
    return true;
}

void ComponentInformationCache::_writeMetaRecord(const QString& metaFileName, quint64 accessCounter,
                                                 qint64 cacheFileBytes) const
{
    QString errorString;
    if (!TavFileWriter::write(metaFileName, encodeMetaRecord(accessCounter, static_cast<quint64>(cacheFileBytes)),
                              errorString)) {
        qCWarning(ComponentInformationCacheLog).noquote() << "Meta write failed" << metaFileName << errorString;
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
