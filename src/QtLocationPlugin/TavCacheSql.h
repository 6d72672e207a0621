#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

// The one way the cache worker runs a statement on either of its connections:
// values from outside are always bound, never written into the SQL text.
namespace TavCacheSql {

// Binds in order and runs a statement prepared once for many rows.
inline bool runPrepared(QSqlQuery& query, const QVariantList& values)
{
    for (int i = 0; i < values.size(); i++) {
        query.bindValue(i, values.at(i));
    }
    return query.exec();
}

// Prepares, binds in order and runs one statement.
inline bool runSql(QSqlQuery& query, const QString& sql, const QVariantList& values = {})
{
    return query.prepare(sql) && runPrepared(query, values);
}

// Stores one tile: hash, format, image, size, map type id and date.
inline const QString insertTileSql =
    QStringLiteral("INSERT INTO Tiles(hash, format, tile, size, type, date) VALUES(?, ?, ?, ?, ?, ?)");

// Links a stored tile to every set that lists it and takes it off their
// lists: a tile the cache holds is never listed as missing.
inline bool linkToListingSets(QSqlQuery& query, const QVariant& tileId, const QString& hash)
{
    return runSql(query,
                  QStringLiteral("INSERT OR IGNORE INTO SetTiles(tileID, setID) SELECT ?, setID FROM TilesDownload "
                                 "WHERE hash = ?"),
                  {tileId, hash}) &&
           runSql(query, QStringLiteral("DELETE FROM TilesDownload WHERE hash = ?"), {hash});
}

// Runs the work in one transaction that is committed only when all of it
// went: on a full disk the commit itself may fail, and nothing of the work
// stays. On failure errorString says why; the work fills it for its own.
inline bool transact(QSqlDatabase& db, QString& errorString, const std::function<bool(QString&)>& work)
{
    if (!db.transaction()) {
        errorString = db.lastError().text();
        return false;
    }
    if (!work(errorString)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        errorString = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

// SQLite's primary result codes the worker tells apart.
constexpr int sqliteError = 1;
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteConstraint = 19;
constexpr int sqliteNotADatabase = 26;

// The primary result code behind a failed statement; 0 when there is none.
inline int resultCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

// The time stamp rows are written with.
inline qint64 now()
{
    return QDateTime::currentDateTime().toSecsSinceEpoch();
}

} // namespace TavCacheSql
