#pragma once

#include <QDateTime>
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

// The time stamp rows are written with.
inline qint64 now()
{
    return QDateTime::currentDateTime().toSecsSinceEpoch();
}

} // namespace TavCacheSql
