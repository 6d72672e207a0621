/*
 * Opens its own named SQLite connection to a database file and runs plain SQL on it. The
 * connection is kept in Qt's registry under one fixed name, so a second object alive at the same
 * time would replace the first one's connection.
 */
#include "OtherProgram.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const QString connectionName = QStringLiteral("otherProgram");

} // namespace

OtherProgram::OtherProgram(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    opened = db.open();
}

OtherProgram::~OtherProgram()
{
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase OtherProgram::database() const
{
    return QSqlDatabase::database(connectionName);
}

bool OtherProgram::exec(const QString& sql)
{
    QSqlQuery query(database());
    return query.exec(sql);
}

qint64 OtherProgram::scalar(const QString& sql)
{
    QSqlQuery query(database());
    // A failed statement and an empty result both give -1, the same as a stored -1; a NULL value
    // gives 0.
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

void OtherProgram::close()
{
    database().close();
}
