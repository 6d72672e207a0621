#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

// A second program's connection to the tile database, as a backup tool or
// a database browser holds it. One at a time.
class OtherProgram
{
public:
    explicit OtherProgram(const QString& path);
    ~OtherProgram();

    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    QSqlDatabase database() const;
    bool exec(const QString& sql);
    qint64 scalar(const QString& sql);
    // Ends the connection before its name is removed.
    void close();

    bool opened = false;
};
