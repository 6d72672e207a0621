#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// JPEG images with an EXIF segment laid out as survey cameras write it: a
// first directory followed by spare bytes, the EXIF directory with the
// digitizing date, then the thumbnail directory.
struct ExifTestImage {
    QByteArray dateText = "2024:05:17 10:20:30";
    int spareBytes = 12;
    bool motorola = false;
    // Replaces the date's offset, to point it anywhere.
    qint64 dateOffset = -1;
    // As many cameras write it: the thumbnail directory with its JPEG
    // thumbnail first, the EXIF directory after them.
    bool exifAfterThumbnail = false;

    QByteArray jpeg() const;

    // A JPEG as Qt encodes it, without any EXIF segment.
    static QByteArray plainJpeg();
    // The end of the EXIF segment in the images made here.
    static int exifSegmentEnd(const QByteArray& jpeg);
};

// Reads tags back with exiftool, numbers as numbers, each tag under its
// group ("GPS:GPSLatitude"); one object per file, in the order given.
QList<QJsonObject> exiftoolTags(const QStringList& files);
