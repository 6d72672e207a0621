#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points TMPDIR, and so Qt's temporary location, at a fresh folder for as
// long as the object lives, so a test sees every file written there.
class TempTmpDir
{
public:
    TempTmpDir();
    ~TempTmpDir();

    TempTmpDir(const TempTmpDir&) = delete;
    TempTmpDir& operator=(const TempTmpDir&) = delete;

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }

    // Points TMPDIR elsewhere (a missing folder, say) until destruction.
    void pointAt(const QString& path);

private:
    QTemporaryDir _dir;
    QByteArray _savedValue;
    bool _wasSet = false;
};
