#pragma once

#include "FactPanelController.h"
#include "QmlObjectListModel.h"

#include <QPointer>

class Fact;

// The controller of the ArduPilot frame page: the frame classes a copter or
// rover build offers, from the vehicle's FRAME_CLASS and FRAME_TYPE, and the
// loading of a frame's default parameter file from the ArduPilot source
// repository into the vehicle.
class APMAirframeComponentController : public FactPanelController {
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* frameClassModel MEMBER _frameClassModel CONSTANT)

public:
    APMAirframeComponentController();

    // paramFile is a path below the repository's frame parameter folder.
    Q_INVOKABLE void loadParameters(const QString& paramFile);

public slots:
    void _githubJsonDownloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);
    void _paramFileDownloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);

private:
    // The address of the file's repository-contents entry; empty, with the
    // reason, for a name that is not a plain relative path.
    static QString _contentsAddress(const QString& paramFile, const QString& contentsHost, QString& errorString);
    // Only a file on the configured raw-file host is fetched.
    static bool _isAllowedDownloadUrl(const QString& downloadUrl, const QString& rawHost);
    // A download that ends after the vehicle went applies nothing: its
    // file is removed and the wait cursor restored.
    bool _droppedForGoneVehicle(const QString& localFile);
    void _applyParameterFile(const QString& localFile);
    void _failDownload(const QString& reason);

    // Null when the vehicle lacks the parameter; the parameter manager owns them.
    Fact* _defaultComponentFact(const QString& name);
    void _buildFrameClassList();

    // The vehicle's parameters; the page may outlive the vehicle.
    QPointer<Fact> _frameClassFact;
    QPointer<Fact> _frameTypeFact;
    QmlObjectListModel* _frameClassModel = nullptr;
};
