#include "TavCachedTileSet.h"

#include "TavMapEngine.h"

TavCachedTileSet::TavCachedTileSet(const QString& name)
    : _name(name)
{
}

QString TavCachedTileSet::totalTileCountStr() const
{
    return TavMapEngine::locale().toString(_totalTileCount);
}

QString TavCachedTileSet::totalTilesSizeStr() const
{
    return TavMapEngine::byteSizeToString(_totalTilesSize);
}

QString TavCachedTileSet::uniqueTileCountStr() const
{
    return TavMapEngine::locale().toString(_uniqueTileCount);
}

QString TavCachedTileSet::uniqueTileSizeStr() const
{
    return TavMapEngine::byteSizeToString(_uniqueTileSize);
}

QString TavCachedTileSet::savedTileCountStr() const
{
    return TavMapEngine::locale().toString(_savedTileCount);
}

QString TavCachedTileSet::savedTileSizeStr() const
{
    return TavMapEngine::byteSizeToString(_savedTileSize);
}

QString TavCachedTileSet::downloadStatus() const
{
    if (_defaultSet) {
        return totalTilesSizeStr();
    }
    if (_savedTileCount < _totalTileCount) {
        return savedTileSizeStr() + QStringLiteral(" / ") + totalTilesSizeStr();
    }
    return savedTileSizeStr();
}

QString TavCachedTileSet::errorCountStr() const
{
    return TavMapEngine::locale().toString(_errorCount);
}

void TavCachedTileSet::setName(const QString& name)
{
    _name = name;
    emit nameChanged();
}

void TavCachedTileSet::setTotalTileCount(quint32 count)
{
    _totalTileCount = count;
    emit totalTileCountChanged();
}

void TavCachedTileSet::setTotalTileSize(quint64 size)
{
    _totalTilesSize = size;
    emit totalTilesSizeChanged();
}

void TavCachedTileSet::setSavedTileCount(quint32 count)
{
    _savedTileCount = count;
    emit savedTileCountChanged();
}

void TavCachedTileSet::setSavedTileSize(quint64 size)
{
    _savedTileSize = size;
    emit savedTileSizeChanged();
}

void TavCachedTileSet::setDeleting(bool deleting)
{
    _deleting = deleting;
    emit deletingChanged();
}

void TavCachedTileSet::setSelected(bool selected)
{
    _selected = selected;
    emit selectedChanged();
}
