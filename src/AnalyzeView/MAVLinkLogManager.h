#pragma once

#include "TavTool.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(MAVLinkLogManagerLog)

// Records the ULog stream a PX4 vehicle sends over MAVLink and uploads the
// recordings to a flight-log review service.
class MAVLinkLogManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QString emailAddress READ emailAddress WRITE setEmailAddress NOTIFY emailAddressChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString uploadURL READ uploadURL WRITE setUploadURL NOTIFY uploadURLChanged)
    Q_PROPERTY(QString feedback READ feedback WRITE setFeedback NOTIFY feedbackChanged)
    Q_PROPERTY(QString videoURL READ videoURL WRITE setVideoURL NOTIFY videoURLChanged)
    Q_PROPERTY(bool enableAutoUpload READ enableAutoUpload WRITE setEnableAutoUpload NOTIFY enableAutoUploadChanged)
    Q_PROPERTY(bool enableAutoStart READ enableAutoStart WRITE setEnableAutoStart NOTIFY enableAutoStartChanged)
    Q_PROPERTY(bool deleteAfterUpload READ deleteAfterUpload WRITE setDeleteAfterUpload NOTIFY deleteAfterUploadChanged)
    Q_PROPERTY(bool publicLog READ publicLog WRITE setPublicLog NOTIFY publicLogChanged)
    Q_PROPERTY(int windSpeed READ windSpeed WRITE setWindSpeed NOTIFY windSpeedChanged)
    Q_PROPERTY(QString rating READ rating WRITE setRating NOTIFY ratingChanged)

public:
    MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox);

    // The review service's upload endpoint, used until the user sets another.
    static const QString defaultUploadURL;

    QString emailAddress() const { return _emailAddress; }
    QString description() const { return _description; }
    QString uploadURL() const { return _uploadURL; }
    QString feedback() const { return _feedback; }
    QString videoURL() const { return _videoURL; }
    bool enableAutoUpload() const { return _enableAutoUpload; }
    bool enableAutoStart() const { return _enableAutoStart; }
    bool deleteAfterUpload() const { return _deleteAfterUpload; }
    bool publicLog() const { return _publicLog; }
    int windSpeed() const { return _windSpeed; }
    QString rating() const { return _rating; }

    void setEmailAddress(const QString& emailAddress);
    void setDescription(const QString& description);
    // An empty address stands for the default one.
    void setUploadURL(const QString& uploadURL);
    void setFeedback(const QString& feedback);
    void setVideoURL(const QString& videoURL);
    void setEnableAutoUpload(bool enable);
    void setEnableAutoStart(bool enable);
    void setDeleteAfterUpload(bool enable);
    void setPublicLog(bool publicLog);
    void setWindSpeed(int windSpeed);
    void setRating(const QString& rating);

signals:
    void emailAddressChanged();
    void descriptionChanged();
    void uploadURLChanged();
    void feedbackChanged();
    void videoURLChanged();
    void enableAutoUploadChanged();
    void enableAutoStartChanged();
    void deleteAfterUploadChanged();
    void publicLogChanged();
    void windSpeedChanged();
    void ratingChanged();
    void selectedCountChanged();

private:
    void _loadSettings();
    static void _store(const QString& key, const QVariant& value);

    QString _emailAddress;
    QString _description;
    QString _uploadURL;
    QString _feedback;
    QString _videoURL;
    bool _enableAutoUpload = true;
    bool _enableAutoStart = false;
    bool _deleteAfterUpload = false;
    bool _publicLog = true;
    int _windSpeed = -1;
    QString _rating;
};
