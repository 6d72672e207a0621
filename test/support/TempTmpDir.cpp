/*
 * Saves TMPDIR before redirecting it and restores it on destruction, removing it again if it was
 * not set before.
 */
#include "TempTmpDir.h"

#include <QFile>

TempTmpDir::TempTmpDir()
    : _savedValue(qgetenv("TMPDIR"))
    , _wasSet(qEnvironmentVariableIsSet("TMPDIR"))
{
    pointAt(_dir.path());
}

TempTmpDir::~TempTmpDir()
{
    if (_wasSet) {
        qputenv("TMPDIR", _savedValue);
    } else {
        qunsetenv("TMPDIR");
    }
}

void TempTmpDir::pointAt(const QString& path)
{
    qputenv("TMPDIR", QFile::encodeName(path));
}
