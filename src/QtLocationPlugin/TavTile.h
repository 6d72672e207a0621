#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One entry of a tile set's download list, handed from the cache worker to
// the set's downloader.
class TavTile
{
public:
    // Stored in the download list: keep the numbers.
    enum TileState {
        TilePending = 0,
        TileDownloading = 1,
        TileFailed = 2,
        TileDone = 3,
    };

    int x = 0;
    int y = 0;
    int z = 0;
    quint64 set = UINT64_MAX;
    QString hash;
    QString type = QStringLiteral("Invalid");
};

Q_DECLARE_METATYPE(TavTile)
Q_DECLARE_METATYPE(QList<TavTile*>)
