#pragma once

#include <QDir>
#include <QMap>
#include <QObject>
#include <QString>

// Keeps downloaded component metadata files under a tag made of their CRC and
// metadata type, so that a vehicle whose metadata has not changed does not
// transfer it again. One object serves every vehicle of the process, on the
// GUI thread. Each entry is a ".cache" file (the metadata itself) and a
// ".meta" file (its last-use counter and size); when there are more entries
// than allowed, the least recently used ones are deleted.
class ComponentInformationCache : public QObject
{
    Q_OBJECT

public:
    // Call initializeDirectory right after construction.
    ComponentInformationCache(const QDir& dir, int maxNumFiles);

    // The full name of the tag's cached file, which counts as used now;
    // empty when the tag is not cached.
    QString access(const QString& fileTag);

    // Moves the file into the cache under the tag and returns its new full
    // name. When the tag is cached already the file is deleted and the
    // cached one returned; when the move fails the file stays where it was
    // and the result is empty.
    QString insert(const QString& fileTag, const QString& fileName);

    // Scans the directory once: valid entries are taken over, broken ones
    // and stray files deleted.
    void initializeDirectory();
    void removeOldEntries();

private:
    QString _metaFileName(const QString& fileTag) const;
    QString _cacheFileName(const QString& fileTag) const;
    void _loadEntry(const QString& metaFileName);
    // The file's bytes under the entry's name, complete or not at all.
    bool _moveIntoCache(const QString& fileName, const QString& cacheFileName, qint64& cacheFileBytes) const;
    void _writeMetaRecord(const QString& metaFileName, quint64 accessCounter, qint64 cacheFileBytes) const;
    // Adds the tag as the most recently used entry, dropping an older
    // counter of the same tag.
    void _recordUse(const QString& fileTag);

    QDir _dir;
    const int _maxNumFiles;
    quint64 _nextAccessCounter = 0;
    int _numFiles = 0;
    // Access counter to tag; the first entry is the least recently used.
    QMap<quint64, QString> _cachedFiles;
};
