#include "TavTemporaryFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString placeholder = QStringLiteral("XXXXXX");
const QString digits = QStringLiteral("0123456789");

// A dangling link is an entry too, even though it names no file.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The temporary folder is shared with every user: the file is created here,
// never reused, and never reached through a link someone planted, and only
// its owner may read it. QFile then reopens the file we now own.
bool createExclusive(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

TavTemporaryFile::TavTemporaryFile(const QString& fileTemplate, QObject* parent)
    : QFile(parent)
    , _template(fileTemplate)
{
}

bool TavTemporaryFile::open(OpenMode mode)
{
    for (int attempt = 0; attempt < _maxCreateAttempts; ++attempt) {
        setFileName(_uniqueTempFilePath(_template));
        if (!createExclusive(fileName())) {
            if (errno == EEXIST) {
                continue;
            }
            setErrorString(qt_error_string(errno));
            return false;
        }
        if (QFile::open(mode)) {
            return true;
        }
        const QString openError = errorString();
        QFile::remove(fileName());
        setErrorString(openError);
        return false;
    }
    setErrorString(qt_error_string(EEXIST));
    return false;
}

quint32 TavTemporaryFile::_randomValue()
{
    return QRandomGenerator::global()->generate();
}

QString TavTemporaryFile::_uniqueTempFilePath(const QString& fileTemplate)
{
    const QDir tempFolder(QDir::tempPath());
    QString path;
    do {
        QString randomDigits;
        for (int i = 0; i < _digitCount; ++i) {
            randomDigits.append(digits.at(static_cast<int>(_randomValue() % 10)));
        }
        QString name = fileTemplate;
        if (name.contains(placeholder)) {
            name.replace(placeholder, randomDigits);
        } else {
            name.append(randomDigits);
        }
        path = tempFolder.filePath(name);
    } while (entryExists(path));
    return path;
}
