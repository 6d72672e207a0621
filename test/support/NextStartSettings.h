#pragma once

#include <QByteArray>
#include <QVariantMap>

// The settings a start reads from a settings file holding these bytes: Qt's
// own INI reader on a file of its own, past every value this process still
// holds in memory for the program's settings file. Read the bytes at the
// moment of interest (as a crash would leave them), then call this with
// room on the disk.
QVariantMap nextStartSettings(const QByteArray& fileContents);
