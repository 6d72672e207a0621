#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes, or a marker no test writes when there is no file to read.
inline QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
