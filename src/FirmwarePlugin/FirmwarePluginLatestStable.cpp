// The latest-stable firmware check of FirmwarePlugin.

#include "FirmwarePlugin.h"

#include "TavApplication.h"
#include "TavFileDownload.h"
#include "Vehicle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTextStream>

// Returns before the file has arrived; the comparison runs later, when downloadComplete fires and
// the lambda passes the local file to _versionFileDownloadFinished.
void FirmwarePlugin::checkIfIsLatestStable(Vehicle* vehicle)
{
    const QString versionFileUrl = _getLatestVersionFileUrl(vehicle);
    qCDebug(FirmwarePluginLog) << "Downloading" << versionFileUrl;
    auto downloader = new TavFileDownload(this);
    // The download outlives any vehicle that goes meanwhile.
    const QPointer<Vehicle> guardedVehicle = vehicle;
    connect(downloader, &TavFileDownload::downloadComplete, this,
        [this, downloader, guardedVehicle](
            const QString& remoteFile, const QString& localFile, const QString& errorMsg) {
            // The lambda runs inside a signal of the downloader, so deleting it directly would
            // destroy the sender while it is still emitting.
            downloader->deleteLater();
            // A failed download only reaches the debug log: without a network the user sees no
            // message.
            if (!errorMsg.isEmpty()) {
                qCDebug(FirmwarePluginLog) << "Failed to download the latest fw version file. Error: " << errorMsg;
            } else if (guardedVehicle) {
                _versionFileDownloadFinished(remoteFile, localFile, guardedVehicle);
            } else {
                qCDebug(FirmwarePluginLog) << "Vehicle gone before the latest fw version file arrived";
            }
            // Runs after all three outcomes, and has to come after _versionFileDownloadFinished,
            // which still reads the file.
            TavFileDownload::removeDownloadedFile(localFile);
        });
    // A refused download has already logged why; the downloader stays a child.
    downloader->download(versionFileUrl);
}

void FirmwarePlugin::_versionFileDownloadFinished(const QString& remoteFile, const QString& localFile, Vehicle* vehicle)
{
    qCDebug(FirmwarePluginLog) << "Download complete" << remoteFile << localFile;
    QFile versionFile(localFile);
    if (!versionFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(FirmwarePluginLog) << "Error opening downloaded version file." << versionFile.errorString();
        return;
    }
    const QString text = QTextStream(&versionFile).readAll();
    // Takes the first match in the text; the pattern comes from the firmware family and must have
    // the version number as its first capture group.
    const QRegularExpressionMatch match = QRegularExpression(_versionRegex()).match(text);
    qCDebug(FirmwarePluginLog) << "Looking for version number...";
    if (!match.hasMatch()) {
        qCWarning(FirmwarePluginLog) << "Unable to parse version info from file" << remoteFile;
        return;
    }
    const QString version = match.captured(1);
    qCDebug(FirmwarePluginLog) << "Latest stable version = " << version;
    // versionCompare takes a malformed version for a newer one; that would
    // warn about firmware that may well be current.
    if (version.split(QLatin1Char('.'), Qt::KeepEmptyParts).size() != _versionPartCount) {
        qCWarning(FirmwarePluginLog) << "Ignoring latest stable version without three parts:" << version;
        return;
    }
    // A negative result means that the vehicle runs an older version: 1.13.2 against 1.14.0 goes
    // on to the message. Equal or newer firmware ends here without a message, as does a build that
    // is not an official release.
    if (vehicle->firmwareVersionType() != FIRMWARE_VERSION_TYPE_OFFICIAL || versionCompare(vehicle, version) >= 0) {
        return;
    }
    const QString current = QStringLiteral("%1.%2.%3")
                                .arg(vehicle->firmwareMajorVersion())
                                .arg(vehicle->firmwareMinorVersion())
                                .arg(vehicle->firmwarePatchVersion());
    tavApp()->showAppMessage(
        tr("Vehicle is not running latest stable firmware! Running %1, latest stable is %2.").arg(current, version));
}
