/*
 * Lists the frame classes a vehicle can choose from and loads ready-made frame parameters from the
 * ArduPilot repository. Loading takes two downloads: loadParameters asks GitHub's contents
 * interface for a file's entry, _githubJsonDownloadComplete takes the download_url out of that
 * JSON answer, and _paramFileDownloadComplete applies the file it leads to. The wait cursor set at
 * the start stays up across both downloads, so each way out of the chain has to restore it exactly
 * once. The vehicle can go away in between and is checked again when a download ends.
 */
#include "APMAirframeComponentController.h"

#include "APMFrameClass.h"
#include "ArduCopterFirmwarePlugin.h"
#include "ArduRoverFirmwarePlugin.h"
#include "Fact.h"
#include "FactMetaData.h"
#include "FirmwareUpgradeSettings.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavFileDownload.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

namespace {

// Needs a firmware build of its own, so never offered to a copter.
constexpr int helicopterFrameClass = 6;
// A frame parameter file's contents entry is a small JSON object.
constexpr qint64 maxContentsEntryBytes = 64 * 1024;
constexpr qint64 maxParameterFileBytes = 1024 * 1024;
const QString contentsPath = QStringLiteral("/repos/ArduPilot/ardupilot/contents/Tools/Frame_params/");
const QString contentsQuery = QStringLiteral("?ref=master");
constexpr int httpsPort = 443;

// The https authority a host setting ("host" or "host:port") names;
// invalid for anything more than that.
QUrl httpsAuthority(const QString& host)
{
    // Parsing the setting behind a scheme shows what it holds beyond a host: "host:8443" passes,
    // while "user@host", "host/path" and "host?x" are refused. An empty setting leaves no host and
    // is refused as well.
    const QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment()) {
        return QUrl();
    }
    return url;
}

} // namespace

APMAirframeComponentController::APMAirframeComponentController()
    : _frameClassFact(_defaultComponentFact(QStringLiteral("FRAME_CLASS")))
    , _frameTypeFact(_defaultComponentFact(QStringLiteral("FRAME_TYPE")))
    , _frameClassModel(new QmlObjectListModel(this))
{
    _buildFrameClassList();
}

Fact* APMAirframeComponentController::_defaultComponentFact(const QString& name)
{
    // A frame page only opens for vehicles with FRAME_CLASS, so a missing
    // parameter is not reported.
    return getParameterFact(ParameterManager::defaultComponentId, name, false);
}

void APMAirframeComponentController::_buildFrameClassList()
{
    if (!_frameClassFact) {
        return;
    }
    FirmwarePlugin* plugin = _vehicle->firmwarePlugin();
    const bool copter = qobject_cast<ArduCopterFirmwarePlugin*>(plugin) != nullptr;
    if (!copter && !qobject_cast<ArduRoverFirmwarePlugin*>(plugin)) {
        return;
    }
    // Labels and values are parallel lists, so entry i of one belongs to entry i of the other; the
    // loop stops at the end of the shorter.
    const QStringList labels = _frameClassFact->enumStrings();
    const QVariantList values = _frameClassFact->enumValues();
    // The first entry is "undefined".
    for (int i = 1; i < labels.size() && i < values.size(); ++i) {
        const int frameClass = values.at(i).toInt();
        if (copter && frameClass == helicopterFrameClass) {
            continue;
        }
        _frameClassModel->append(new APMFrameClass(labels.at(i), copter, frameClass, _frameTypeFact, _frameClassModel));
    }
}

// Builds the address of a file's contents entry, or returns an empty string with errorString set.
// Each path segment is checked on its own, so the file name can neither step out of the frame
// parameter directory nor add a query: "a/../b", "a//b" and "a?b" are refused.
QString APMAirframeComponentController::_contentsAddress(const QString& paramFile, const QString& contentsHost,
                                                        QString& errorString)
{
    static const QRegularExpression plainSegment(QStringLiteral("^[A-Za-z0-9._+-]+$"));
    QStringList encoded;
    for (const QString& segment : paramFile.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            !plainSegment.match(segment).hasMatch()) {
            errorString = tr("Invalid parameter file name: %1").arg(paramFile);
            return QString();
        }
        // Among the characters listed in the pattern only the plus sign is changed, to %2B. The
        // slashes between the segments are put back by the join below.
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    if (!httpsAuthority(contentsHost).isValid()) {
        errorString = tr("Invalid host: %1").arg(contentsHost);
        return QString();
    }
    return QStringLiteral("https://") + contentsHost + contentsPath + encoded.join(QLatin1Char('/')) + contentsQuery;
}

bool APMAirframeComponentController::_isAllowedDownloadUrl(const QString& downloadUrl, const QString& rawHost)
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    const QUrl allowed = httpsAuthority(rawHost);
    // Both ports fall back to 443, so an address without a port equals one that spells out 443,
    // while a setting with port 8443 matches that port alone. Host names are compared without
    // regard to case, as in DNS.
    return url.isValid() && allowed.isValid() &&
           url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
           url.host().compare(allowed.host(), Qt::CaseInsensitive) == 0 &&
           url.port(httpsPort) == allowed.port(httpsPort);
}

void APMAirframeComponentController::_failDownload(const QString& reason)
{
    tavApp()->showAppMessage(tr("Param file download failed: %1").arg(reason));
    // Takes down the cursor set in loadParameters. Qt stacks override cursors, so a caller must
    // not restore it a second time.
    QGuiApplication::restoreOverrideCursor();
}

// True means that the vehicle has gone, the downloaded file has been handed over for removal and
// the cursor is restored, so the caller must return at once without further cleanup.
bool APMAirframeComponentController::_droppedForGoneVehicle(const QString& localFile)
{
    if (_vehicle) {
        return false;
    }
    TavFileDownload::removeDownloadedFile(localFile);
    QGuiApplication::restoreOverrideCursor();
    return true;
}

void APMAirframeComponentController::loadParameters(const QString& paramFile)
{
    if (!_vehicle) {
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    FirmwareUpgradeSettings* settings = tavApp()->toolbox()->settingsManager()->firmwareUpgradeSettings();
    QString errorString;
    const QString address =
        _contentsAddress(paramFile, settings->frameParamsContentsHost()->rawValue().toString(), errorString);
    if (address.isEmpty()) {
        _failDownload(errorString);
        return;
    }
    auto* download = new TavFileDownload(this, maxContentsEntryBytes);
    connect(download, &TavFileDownload::downloadComplete, this,
            &APMAirframeComponentController::_githubJsonDownloadComplete);
    if (!download->download(address)) {
        _failDownload(tr("Invalid address: %1").arg(address));
    }
}

void APMAirframeComponentController::_githubJsonDownloadComplete(const QString& remoteFile, const QString& localFile,
                                                                 const QString& errorMsg)
{
    Q_UNUSED(remoteFile)
    if (_droppedForGoneVehicle(localFile)) {
        return;
    }
    if (!errorMsg.isEmpty()) {
        tavApp()->showAppMessage(tr("Param file github json download failed: %1").arg(errorMsg));
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    QFile jsonFile(localFile);
    if (!jsonFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Unable to open github json file" << localFile << jsonFile.errorString();
        TavFileDownload::removeDownloadedFile(localFile);
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    // The bytes are held in memory, so the file can be closed and removed before parsing, and the
    // error paths below have no file left to clean up.
    const QByteArray bytes = jsonFile.readAll();
    jsonFile.close();
    TavFileDownload::removeDownloadedFile(localFile);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "Unable to open json document" << localFile << parseError.errorString();
        QGuiApplication::restoreOverrideCursor();
        return;
    }

    // A missing download_url, or an answer that is not an object, such as the array GitHub returns
    // for a directory, yields an empty string here. _isAllowedDownloadUrl refuses it, because an
    // empty URL is not valid.
    const QString downloadUrl = document.object().value(QStringLiteral("download_url")).toString();
    FirmwareUpgradeSettings* settings = tavApp()->toolbox()->settingsManager()->firmwareUpgradeSettings();
    // The answer names the file to fetch: only an https file of the
    // repository's own raw-file host is taken, never a local path.
    if (!_isAllowedDownloadUrl(downloadUrl, settings->frameParamsRawHost()->rawValue().toString())) {
        _failDownload(tr("Unexpected file address: %1").arg(downloadUrl));
        return;
    }
    auto* download = new TavFileDownload(this, maxParameterFileBytes);
    connect(download, &TavFileDownload::downloadComplete, this,
            &APMAirframeComponentController::_paramFileDownloadComplete);
    if (!download->download(downloadUrl)) {
        _failDownload(tr("Unexpected file address: %1").arg(downloadUrl));
    }
}

void APMAirframeComponentController::_paramFileDownloadComplete(const QString& remoteFile, const QString& localFile,
                                                                const QString& errorMsg)
{
    Q_UNUSED(remoteFile)
    if (_droppedForGoneVehicle(localFile)) {
        return;
    }
    if (!errorMsg.isEmpty()) {
        _failDownload(errorMsg);
        return;
    }
    // The file has to outlast this call. The QFile inside is closed by its destructor on return,
    // ahead of the removal, and the cursor is restored in there on both ways out.
    _applyParameterFile(localFile);
    TavFileDownload::removeDownloadedFile(localFile);
}

// Sets the matching parameter for each "NAME,VALUE" line of the file. Blank lines, lines starting
// with #, names the vehicle does not have and unusable values are skipped one by one, so that a
// single bad line does not stop the rest.
void APMAirframeComponentController::_applyParameterFile(const QString& localFile)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Unable to open downloaded parameter file" << localFile << file.errorString();
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    ParameterManager* parameters = _vehicle->parameterManager();
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Only the first two columns are used: "FRAME_CLASS, 2 ,note" gives the name FRAME_CLASS
        // and, after trimming, the value 2.
        const QStringList parts = line.split(QLatin1Char(','));
        // A line without a value is no parameter line.
        if (parts.size() < 2) {
            continue;
        }
        const QString name = parts.at(0).trimmed();
        if (!parameters->parameterExists(ParameterManager::defaultComponentId, name)) {
            continue;
        }
        Fact* fact = parameters->getParameter(ParameterManager::defaultComponentId, name);
        QVariant value;
        QString errorString;
        // A value the parameter cannot hold never reaches the vehicle.
        if (!fact->metaData() ||
            !fact->metaData()->convertAndValidateRaw(parts.at(1).trimmed(), false, value, errorString)) {
            qWarning() << "Skipping parameter file value" << name << parts.at(1) << errorString;
            continue;
        }
        fact->setRawValue(value);
    }
    QGuiApplication::restoreOverrideCursor();
    // The refresh comes once, after the loop has set the last value, not after each line.
    parameters->refreshAllParameters();
}
