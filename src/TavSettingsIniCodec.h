#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class QByteArray;

// The text of Qt's INI settings files, read and written by the program
// itself so that the settings can go through the one whole-file writer: Qt
// keeps its own INI reader and writer private. A file Qt wrote reads back
// with the values Qt would read, and the text written here is read by Qt's
// INI format with the values written. Keys are written sorted.
//
// A line that cannot be what Qt wrote (a quote open to the end of the line,
// a raw control character, an empty key, a stored value that does not
// decode whole, ...) is left out and named in the faults, so that no key
// reads a value its file did not hold. A write is given those lines back and
// keeps them as they were: a line edited by hand is never lost to a write.
class TavSettingsIniCodec
{
public:
    using Map = QMap<QString, QVariant>;

    // A line left out of a read. The value is never named: settings hold
    // access tokens.
    struct Fault {
        int line = 0;
        // As the file writes it where it cannot be read, with its section.
        QString key;
        QString reason;
        // The line as it stands in the file, and the section line it stands
        // under (empty above the first one). A section line that cannot be
        // read has no text of its own: it is the section of the lines below.
        QByteArray text;
        QByteArray sectionLine;
    };

    // Settings files are a few kilobytes; a larger one is not read at all.
    static constexpr int maxFileBytes = 16 * 1024 * 1024;

    // The lines left out are written after the settings, each under the
    // section line it was read under.
    static QByteArray write(const Map& settings, const QList<Fault>& leftOut = {});
    static Map read(const QByteArray& text, QList<Fault>& faults);
};
