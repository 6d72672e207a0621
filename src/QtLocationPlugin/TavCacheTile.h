#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// One tile image on its way into or out of the tile database.
class TavCacheTile : public QObject
{
public:
    // A set of all ones is the default set: the tiles cached while browsing.
    TavCacheTile(const QString& hash_, const QByteArray& image_, const QString& format_, const QString& type_,
                 quint64 set_ = UINT64_MAX)
        : set(set_)
        , hash(hash_)
        , image(image_)
        , format(format_)
        , type(type_)
    {
    }

    quint64 set;
    QString hash;
    QByteArray image;
    QString format;
    QString type;
};
