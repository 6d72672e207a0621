#include "MAVLinkLogManager.h"

#include "TavLoggingCategory.h"

#include <QSettings>

TAV_LOGGING_CATEGORY(MAVLinkLogManagerLog, "MAVLinkLogManagerLog")

namespace {

const QString settingsGroup = QStringLiteral("MAVLinkLogGroup");
const QString emailKey = QStringLiteral("Email");
const QString descriptionKey = QStringLiteral("Description");
const QString uploadURLKey = QStringLiteral("LogURL");
const QString videoURLKey = QStringLiteral("VideoURL");
const QString autoUploadKey = QStringLiteral("EnableAutoUpload");
const QString autoStartKey = QStringLiteral("EnableAutoStart");
const QString deleteKey = QStringLiteral("EnableDelete");
const QString windSpeedKey = QStringLiteral("WindSpeed");
const QString ratingKey = QStringLiteral("RateKey");
const QString publicLogKey = QStringLiteral("PublicLog");

// A stored value of the wrong type is as good as none.
QString storedString(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QVariant value = settings.value(key);
    return value.isValid() && value.canConvert<QString>() ? value.toString() : fallback;
}

bool storedBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid()) return fallback;
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    qCWarning(MAVLinkLogManagerLog) << "Ignoring stored" << key << "that is no boolean:" << text;
    return fallback;
}

int storedInt(const QSettings& settings, const QString& key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toString().toInt(&ok);
    if (settings.contains(key) && !ok) {
        qCWarning(MAVLinkLogManagerLog) << "Ignoring stored" << key << "that is no integer:" << settings.value(key);
    }
    return ok ? value : fallback;
}

} // namespace

const QString MAVLinkLogManager::defaultUploadURL = QStringLiteral("https://logs.px4.io/upload");

MAVLinkLogManager::MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    _loadSettings();
}

void MAVLinkLogManager::_loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    const QString email = storedString(settings, emailKey, QString());
    const QString description = storedString(settings, descriptionKey, QStringLiteral("Tavrion Session"));
    const QString uploadURL = storedString(settings, uploadURLKey, defaultUploadURL);
    const QString videoURL = storedString(settings, videoURLKey, QString());
    const bool autoUpload = storedBool(settings, autoUploadKey, true);
    const bool autoStart = storedBool(settings, autoStartKey, false);
    const bool deleteAfter = storedBool(settings, deleteKey, false);
    const int windSpeed = storedInt(settings, windSpeedKey, -1);
    const QString rating = storedString(settings, ratingKey, QStringLiteral("notset"));
    const bool publicLog = storedBool(settings, publicLogKey, true);
    settings.endGroup();

    setEmailAddress(email);
    setDescription(description);
    setUploadURL(uploadURL);
    setVideoURL(videoURL);
    setEnableAutoUpload(autoUpload);
    setEnableAutoStart(autoStart);
    setDeleteAfterUpload(deleteAfter);
    setWindSpeed(windSpeed);
    setRating(rating);
    setPublicLog(publicLog);
}

void MAVLinkLogManager::_store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.setValue(key, value);
}

void MAVLinkLogManager::setEmailAddress(const QString& emailAddress)
{
    _emailAddress = emailAddress;
    _store(emailKey, emailAddress);
    emit emailAddressChanged();
}

void MAVLinkLogManager::setDescription(const QString& description)
{
    _description = description;
    _store(descriptionKey, description);
    emit descriptionChanged();
}

void MAVLinkLogManager::setUploadURL(const QString& uploadURL)
{
    _uploadURL = uploadURL.isEmpty() ? defaultUploadURL : uploadURL;
    _store(uploadURLKey, _uploadURL);
    emit uploadURLChanged();
}

void MAVLinkLogManager::setFeedback(const QString& feedback)
{
    _feedback = feedback;
    emit feedbackChanged();
}

void MAVLinkLogManager::setVideoURL(const QString& videoURL)
{
    _videoURL = videoURL;
    _store(videoURLKey, videoURL);
    emit videoURLChanged();
}

void MAVLinkLogManager::setEnableAutoUpload(bool enable)
{
    _enableAutoUpload = enable;
    _store(autoUploadKey, enable);
    emit enableAutoUploadChanged();
}

void MAVLinkLogManager::setEnableAutoStart(bool enable)
{
    _enableAutoStart = enable;
    _store(autoStartKey, enable);
    emit enableAutoStartChanged();
}

void MAVLinkLogManager::setDeleteAfterUpload(bool enable)
{
    _deleteAfterUpload = enable;
    _store(deleteKey, enable);
    emit deleteAfterUploadChanged();
}

void MAVLinkLogManager::setPublicLog(bool publicLog)
{
    _publicLog = publicLog;
    _store(publicLogKey, publicLog);
    emit publicLogChanged();
}

void MAVLinkLogManager::setWindSpeed(int windSpeed)
{
    _windSpeed = windSpeed;
    _store(windSpeedKey, windSpeed);
    emit windSpeedChanged();
}

void MAVLinkLogManager::setRating(const QString& rating)
{
    _rating = rating;
    _store(ratingKey, rating);
    emit ratingChanged();
}
