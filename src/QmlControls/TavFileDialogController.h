#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The file-system queries that QML file dialogs cannot make themselves.
// Keeps no state.
class TavFileDialogController : public QObject
{
    Q_OBJECT

public:
    explicit TavFileDialogController(QObject* parent = nullptr);

    // The names (without folder) of the folder's files that match any of the
    // wildcard filters, sorted by name.
    Q_INVOKABLE QStringList getFiles(const QString& folderPath, const QStringList& nameFilters);
    // The folder, a slash and the name; a name that ends in none of the
    // filters' extensions gets the first one appended. Filters are "*.ext"
    // or "*"; others are ignored with a warning.
    Q_INVOKABLE QString fullyQualifiedFilename(const QString& folderPath, const QString& filename,
                                               const QStringList& nameFilters);
    Q_INVOKABLE QString fullyQualifiedFilename(const QString& folderPath, const QString& filename);
    Q_INVOKABLE bool fileExists(const QString& filename);
    Q_INVOKABLE void deleteFile(const QString& filename);
    Q_INVOKABLE QString urlToLocalFile(const QUrl& url);
    // A new folder in the temporary folder, named by the prefix and a random
    // part, that only its owner may enter; its path, or empty when none
    // could be made. It stays after the program ends.
    Q_INVOKABLE QString makePrivateFolder(const QString& namePrefix);
    // Makes the folder and whatever of its path is missing. Empty when the
    // folder is there afterwards, else the system's reason why it is not.
    Q_INVOKABLE QString makeFolder(const QString& path);
    // Desktop builds have no short form: the path comes back unchanged.
    Q_INVOKABLE QString fullFolderPathToShortMobilePath(const QString& fullFolderPath);
};
