#pragma once

#include <QByteArray>

struct TriggerRecord;

// Reads the capture time of a JPEG image and writes GPS tags into it. Both
// expect EXIF data in Intel byte order; every offset read from the image is
// checked against its size, so a damaged or foreign image is refused rather
// than read or written beyond its bytes.
class ExifParser
{
public:
    // The digitizing date and time as local seconds since 1970, or -1 when
    // the image holds none that can be decoded.
    static double readTime(const QByteArray& image);

    // Adds a GPS directory with the trigger's position at the end of the
    // EXIF segment and points the first image directory, which must be
    // followed by 12 spare bytes, at it. False, with the image left as it
    // was, when the image has no room for it.
    static bool writeGpsTags(QByteArray& image, const TriggerRecord& trigger);
};
