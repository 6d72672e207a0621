/*
 * Declares the manager that QML uses to control log recording and upload. The properties expose
 * settings and state, and their signals tell QML when to read them again. The invokable methods
 * start and stop a recording and work on the records selected in logFiles. One recording and one
 * upload can be tracked at a time, through _processor and _currentUpload, and the two run
 * independently of each other.
 */
#pragma once

#include "TavTool.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class MAVLinkLogFiles;
// Only declared here, so the destructor has to be defined where the type is complete;
// std::unique_ptr needs that to delete it.
class MAVLinkLogProcessor;
class QNetworkAccessManager;
class QmlObjectListModel;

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
    Q_PROPERTY(bool logRunning READ logRunning NOTIFY logRunningChanged)
    Q_PROPERTY(bool canStartLog READ canStartLog NOTIFY canStartLogChanged)
    Q_PROPERTY(QmlObjectListModel* logFiles READ logFiles NOTIFY logFilesChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)

public:
    MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox);
    ~MAVLinkLogManager() override;

    void setToolbox(TavToolbox* toolbox) override;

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
    bool logRunning() const { return _logRunning; }
    // Covers only the vehicle's side: one is active and has not denied logging. startLogging
    // checks further conditions and may still refuse.
    bool canStartLog() const;
    QmlObjectListModel* logFiles() const { return _logFiles; }
    QString logFolder() const { return _logFolder; }

    // Reports no result. Success shows as logRunning turning true, which can be taken back if the
    // vehicle then refuses the command.
    Q_INVOKABLE void startLogging();
    Q_INVOKABLE void stopLogging();
    // Deletes every selected recording with its upload marker.
    Q_INVOKABLE void deleteLog();
    bool uploading() const;
    // Uploads the selected recordings not yet uploaded, one after the other.
    Q_INVOKABLE void uploadLog();
    // Aborts the upload under way and drops the waiting ones from the queue. Finished uploads stay
    // marked as uploaded.
    Q_INVOKABLE void cancelUpload();

    // The most of the review service's answer that is read.
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;

    void setEmailAddress(const QString& emailAddress);
    void setDescription(const QString& description);
    // An empty address stands for the default one.
    void setUploadURL(const QString& uploadURL);
    // The one setter here whose value is not written to the settings.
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
    void logRunningChanged();
    void canStartLogChanged();
    void logFilesChanged();
    void uploadingChanged();
    // The review service's answer to an upload.
    void readyRead(const QByteArray& data);
    // Both outcome signals are sent once per finished upload, not once per batch. A cancelled
    // upload counts as failed.
    void failed();
    void succeed();
    // Sent by cancelUpload and connected to the running reply, so the manager need not keep a
    // pointer to that reply.
    void abortUpload();

public slots:
    // The vehicle slots below are connected here for PX4 vehicles only and disconnected when the
    // active vehicle changes.
    void _activeVehicleChanged(Vehicle* vehicle);
    void _armedChanged(bool armed);
    void _mavlinkLogData(Vehicle* vehicle, uint8_t target_system, uint8_t target_component, uint16_t sequence,
                         uint8_t first_message, const QByteArray& data, bool acked);
    // Handles stop commands only; the answer to a start comes through _startResult.
    void _mavCommandResult(int vehicleId, int component, int command, int result, int failureCode);

private slots:
    void _uploadFinished();
    void _uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    void _loadSettings();
    void _sendStart();
    static void _startResult(void* resultContext, int componentId, const mavlink_command_ack_t& ack,
                             Vehicle::MavCmdResultFailureCode_t failureCode);
    void _startAnswered(uint8_t result);
    static void _store(const QString& key, const QVariant& value);
    void _insertSorted(MAVLinkLogFiles* record);
    bool _createNewLog();
    // The common end of a recording, whether stopped, failed or deleted. It leaves the file on
    // disk.
    void _endRecording();
    // Needs an open recording, since it reads the file name and error from _processor.
    void _discardCutLog();
    void _deleteLog(MAVLinkLogFiles* record);
    MAVLinkLogFiles* _firstSelected() const;
    void _setLogRunning(bool running);
    QString _logPath(const MAVLinkLogFiles* record) const;
    bool _sendLog(const QString& logPath);
    bool _processUploadResponse(int httpStatus, const QByteArray& answer);

    QString _emailAddress;
    QString _description;
    QString _uploadURL;
    QString _feedback;
    QString _videoURL;
    bool _enableAutoUpload = true;
    bool _enableAutoStart = false;
    bool _deleteAfterUpload = false;
    bool _publicLog = true;
    // Sent with the upload as it stands, so a user who never sets it uploads -1.
    int _windSpeed = -1;
    QString _rating;

    QString _logFolder;
    bool _loggingDisabled = false;
    // Created in the constructor with this object as parent, so it is valid for the manager's
    // whole life.
    QmlObjectListModel* _logFiles;
    // Null unless the active vehicle runs PX4. It also turns null by itself if the vehicle is
    // destroyed, hence the checks before each use that a late event can reach.
    QPointer<Vehicle> _vehicle;
    // Receives the answers to this manager's commands to the active vehicle;
    // goes with that vehicle.
    QPointer<QObject> _vehicleRequests;
    // Follows _processor: set once the file is open and cleared when the processor goes.
    bool _logRunning = false;
    // Set when the vehicle denies a start and cleared when another PX4 vehicle becomes active.
    bool _loggingDenied = false;
    // Whether a start of this manager waits for the vehicle's answer.
    bool _startWaits = false;
    // Whether the open recording's start goes out once that answer came.
    bool _startOwed = false;
    // Non-null exactly while a recording is open.
    std::unique_ptr<MAVLinkLogProcessor> _processor;
    // Created on the first upload and then reused.
    QNetworkAccessManager* _networkManager = nullptr;
    // The user can delete a record during its upload. The pointer then becomes null with the
    // record, and _uploadFinished skips marking it.
    QPointer<MAVLinkLogFiles> _currentUpload;
};
