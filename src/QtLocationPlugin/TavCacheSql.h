#pragma once

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The one way the cache worker runs a statement on either of its connections:
// values from outside are always bound, never written into the SQL text.
namespace TavCacheSql {

// Prepares, binds in order and runs one statement.
inline bool runSql(QSqlQuery& query, const QString& sql, const QVariantList& values = {})
{
    if (!query.prepare(sql)) {
        return false;
    }
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    return query.exec();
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
