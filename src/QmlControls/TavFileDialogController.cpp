/*
 * Wraps Qt and standard library file calls so that QML can list, name, check, delete and create
 * files and folders. Each call works from its arguments alone, so no order of calls is needed.
 * Failures come back as an empty list, an empty path or a reason text, depending on the method,
 * and some are also logged.
 */
#include "TavFileDialogController.h"

#include "TavLoggingCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

TAV_LOGGING_CATEGORY(TavFileDialogControllerLog, "TavFileDialogControllerLog")

namespace {

const QString extensionFilterPrefix = QStringLiteral("*.");
const QString anyExtension = QStringLiteral("*");

} // namespace

TavFileDialogController::TavFileDialogController(QObject* parent)
    : QObject(parent)
{
}

QStringList TavFileDialogController::getFiles(const QString& folderPath, const QStringList& nameFilters)
{
    qCDebug(TavFileDialogControllerLog) << "getFiles" << folderPath << nameFilters;

    QStringList files;
    // QDir::Files leaves out subfolders, and hidden files are skipped because QDir::Hidden is not
    // asked for. An empty filter list matches every file; a folder that does not exist gives an
    // empty list.
    const QFileInfoList entries = QDir(folderPath).entryInfoList(nameFilters, QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        qCDebug(TavFileDialogControllerLog) << "getFiles found" << entry.fileName();
        files << entry.fileName();
    }
    return files;
}

QString TavFileDialogController::fullyQualifiedFilename(const QString& folderPath, const QString& filename,
                                                        const QStringList& nameFilters)
{
    // Without filters any name will do.
    bool validExtension = nameFilters.isEmpty();
    QString firstExtension;
    bool firstExtensionFound = false;
    for (const QString& filter : nameFilters) {
        if (!filter.startsWith(extensionFilterPrefix)) {
            if (filter != anyExtension) {
                qCWarning(TavFileDialogControllerLog) << "unsupported name filter format" << filter;
            }
            continue;
        }
        // Keeps what follows the prefix: "*.plan" becomes "plan", without the dot, which is put
        // back when the name is completed.
        const QString extension = filter.mid(extensionFilterPrefix.size());
        if (extension == anyExtension) {
            continue;
        }
        // The order of the filters matters: the first real extension is the one appended. With
        // "*.plan" and "*.json", "survey" becomes "survey.plan", while "survey.json" matches the
        // second filter and stays.
        if (!firstExtensionFound) {
            firstExtension = extension;
            firstExtensionFound = true;
        }
        if (filename.endsWith(extension)) {
            validExtension = true;
            break;
        }
    }

    const QString completedName =
        validExtension ? filename : filename + QLatin1Char('.') + firstExtension;
    return folderPath + QLatin1Char('/') + completedName;
}

QString TavFileDialogController::fullyQualifiedFilename(const QString& folderPath, const QString& filename)
{
    // The empty filter list makes the longer overload accept the name as it is.
    return fullyQualifiedFilename(folderPath, filename, {});
}

bool TavFileDialogController::fileExists(const QString& filename)
{
    // Also true when the path names a folder.
    return QFile::exists(filename);
}

void TavFileDialogController::deleteFile(const QString& filename)
{
    QFile::remove(filename);
}

QString TavFileDialogController::urlToLocalFile(const QUrl& url)
{
    // Empty for a URL that is not a local file.
    return url.toLocalFile();
}

QString TavFileDialogController::makePrivateFolder(const QString& namePrefix)
{
    // A name nobody could have chosen before, made with owner-only rights
    // in the same step, so no other user can plant or replace its files.
    QTemporaryDir folder(QDir::temp().filePath(namePrefix + QStringLiteral("-XXXXXX")));
    if (!folder.isValid()) {
        qCWarning(TavFileDialogControllerLog)
            << "Could not make a private folder" << namePrefix << folder.errorString();
        return QString();
    }
    // Without this the destructor of the local object would delete the folder on return, and the
    // caller would get a path to nothing.
    folder.setAutoRemove(false);
    return folder.path();
}

QString TavFileDialogController::makeFolder(const QString& path)
{
    std::error_code error;
    // The overload with an error code reports failure through it instead of throwing a filesystem
    // error.
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    // Success is judged by what is on disk, not by the call's result, which is false for a folder
    // that already existed.
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        return QString();
    }
    // The fixed text covers a failure without a system error, so that the caller does not take an
    // empty reason for success.
    const QString reason = error ? QString::fromLocal8Bit(error.message().c_str()) : tr("Not a folder");
    qCWarning(TavFileDialogControllerLog) << "Could not make the folder" << path << reason;
    return reason;
}

QString TavFileDialogController::fullFolderPathToShortMobilePath(const QString& fullFolderPath)
{
    qCWarning(TavFileDialogControllerLog)
        << "TavFileDialogController::fullFolderPathToShortMobilePath should only be used in mobile builds";
    return fullFolderPath;
}
