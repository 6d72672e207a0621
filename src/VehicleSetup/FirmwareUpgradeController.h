#pragma once

#include "FirmwareImage.h"
#include "TavSerialPortInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class FirmwareCatalogue;
class FirmwareUpgradeSettings;
class LinkManager;
class MultiVehicleManager;
class PX4FirmwareUpgradeThreadController;
class QQuickItem;
class QTimer;
class TavFileDownload;

// Finds a connected board in its bootloader and flashes firmware onto it,
// for the page that creates it: the page hands over a text area for the
// status log and a progress bar, and answers the firmware choice.
class FirmwareUpgradeController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool downloadingFirmwareList READ downloadingFirmwareList WRITE setDownloadingFirmwareList NOTIFY
                   downloadingFirmwareListChanged)
    Q_PROPERTY(QString boardPort READ boardPort NOTIFY boardFound)
    Q_PROPERTY(QString boardDescription READ boardDescription NOTIFY boardFound)
    Q_PROPERTY(QString boardType READ boardType WRITE setBoardType NOTIFY boardFound)
    Q_PROPERTY(bool pixhawkBoard READ pixhawkBoard NOTIFY boardFound)
    Q_PROPERTY(bool px4FlowBoard READ px4FlowBoard NOTIFY boardFound)
    Q_PROPERTY(FirmwareBuildType_t selectedFirmwareBuildType READ selectedFirmwareBuildType WRITE
                   setSelectedFirmwareBuildType NOTIFY selectedFirmwareBuildTypeChanged)
    Q_PROPERTY(QStringList apmFirmwareNames READ apmFirmwareNames WRITE setApmFirmwareNames NOTIFY
                   apmFirmwareNamesChanged)
    Q_PROPERTY(int apmFirmwareNamesBestIndex READ apmFirmwareNamesBestIndex WRITE setApmFirmwareNamesBestIndex
                   NOTIFY apmFirmwareNamesChanged)
    Q_PROPERTY(QStringList apmFirmwareUrls READ apmFirmwareUrls WRITE setApmFirmwareUrls NOTIFY
                   apmFirmwareNamesChanged)
    Q_PROPERTY(QString px4StableVersion READ px4StableVersion NOTIFY px4StableVersionChanged)
    Q_PROPERTY(QString px4BetaVersion READ px4BetaVersion NOTIFY px4BetaVersionChanged)
    Q_PROPERTY(QQuickItem* statusLog READ statusLog WRITE setStatusLog)
    Q_PROPERTY(QQuickItem* progressBar READ progressBar WRITE setProgressBar)

public:
    enum AutoPilotStackType_t {
        AutoPilotStackPX4,
        AutoPilotStackAPM,
        PX4FlowPX4,
        PX4FlowAPM,
        SiKRadio,
        SingleFirmwareMode
    };
    Q_ENUM(AutoPilotStackType_t)

    enum FirmwareBuildType_t {
        StableFirmware,
        BetaFirmware,
        DeveloperFirmware,
        CustomFirmware
    };
    Q_ENUM(FirmwareBuildType_t)

    enum FirmwareVehicleType_t {
        CopterFirmware,
        HeliFirmware,
        PlaneFirmware,
        RoverFirmware,
        SubFirmware,
        DefaultVehicleFirmware
    };
    Q_ENUM(FirmwareVehicleType_t)

    // Names one downloadable firmware.
    struct FirmwareSelection {
        AutoPilotStackType_t stack = AutoPilotStackPX4;
        FirmwareBuildType_t buildType = StableFirmware;
        FirmwareVehicleType_t vehicleType = DefaultVehicleFirmware;

        bool operator==(const FirmwareSelection& other) const
        {
            return stack == other.stack && buildType == other.buildType && vehicleType == other.vehicleType;
        }
    };

    // What the controller works with besides the board.
    struct Services {
        LinkManager* linkManager = nullptr;
        MultiVehicleManager* vehicles = nullptr;
        FirmwareUpgradeSettings* settings = nullptr;
        // Each a host with an optional port, as FirmwareCatalogue::Hosts.
        QString px4BuildServer;
        QString ardupilotFirmwareServer;
        QString restApi;
        FirmwareImage::MetaDataFiles metaDataFiles;
    };

    // With the application's services, as a page creates it.
    explicit FirmwareUpgradeController(QObject* parent = nullptr);
    FirmwareUpgradeController(const Services& services, QObject* parent);
    ~FirmwareUpgradeController() override;

    static constexpr int eraseTickMs = 500;
    // The time a board's erase usually takes, so that the bar fills then.
    static constexpr int expectedEraseMs = 15000;

    Q_INVOKABLE void startBoardSearch();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void flash(AutoPilotStackType_t stackType, FirmwareBuildType_t firmwareType = StableFirmware,
                           FirmwareVehicleType_t vehicleType = DefaultVehicleFirmware);
    Q_INVOKABLE void flashFirmwareUrl(const QString& firmwareUrl);
    Q_INVOKABLE void flashSingleFirmwareMode(FirmwareBuildType_t firmwareType);
    Q_INVOKABLE FirmwareVehicleType_t vehicleTypeFromFirmwareSelectionIndex(int index);
    Q_INVOKABLE QStringList availableBoardsName();

    bool downloadingFirmwareList() const { return _downloadingFirmwareList; }
    void setDownloadingFirmwareList(bool downloading);
    QString boardPort() const { return _boardPort.portName(); }
    QString boardDescription() const { return _boardPort.description(); }
    QString boardType() const { return _boardName; }
    void setBoardType(const QString& boardType);
    bool pixhawkBoard() const { return _boardClass == pixhawkBoardClass; }
    bool px4FlowBoard() const { return _boardClass == px4FlowBoardClass; }
    FirmwareBuildType_t selectedFirmwareBuildType() const { return _selectedFirmwareBuildType; }
    void setSelectedFirmwareBuildType(FirmwareBuildType_t firmwareType);
    QStringList apmFirmwareNames() const { return _apmFirmwareNames; }
    void setApmFirmwareNames(const QStringList& names);
    int apmFirmwareNamesBestIndex() const { return _apmFirmwareNamesBestIndex; }
    void setApmFirmwareNamesBestIndex(int index);
    QStringList apmFirmwareUrls() const { return _apmFirmwareUrls; }
    void setApmFirmwareUrls(const QStringList& urls);
    QString px4StableVersion() const { return _px4StableVersion; }
    QString px4BetaVersion() const { return _px4BetaVersion; }
    QQuickItem* statusLog() const;
    void setStatusLog(QQuickItem* statusLog);
    QQuickItem* progressBar() const;
    void setProgressBar(QQuickItem* progressBar);

signals:
    void boardFound();
    void showFirmwareSelectDlg();
    void noBoardFound();
    void boardGone();
    void flashComplete();
    void flashCancelled();
    void error();
    void selectedFirmwareBuildTypeChanged(FirmwareBuildType_t firmwareType);
    void apmFirmwareNamesChanged();
    void px4StableVersionChanged(const QString& px4StableVersion);
    void px4BetaVersionChanged(const QString& px4BetaVersion);
    void downloadingFirmwareListChanged(bool downloadingFirmwareList);

private slots:
    void _foundBoard(bool firstAttempt, const TavSerialPortInfo& portInfo, int boardType, const QString& boardName);
    void _noBoardFound();
    void _boardGone();
    void _foundBoardInfo(int bootloaderVersion, int boardID, int flashSize);
    void _error(const QString& errorString);
    void _status(const QString& status);
    void _flashComplete();
    void _releasedFlashComplete();
    void _releasedFlashError(const QString& errorString);
    void _updateProgress(int curr, int total);
    void _eraseStarted();
    void _eraseComplete();
    void _eraseProgressTick();
    void _firmwareDownloadProgress(qint64 curr, qint64 total);
    void _firmwareDownloadComplete(const QString& remoteFile, const QString& localFile, const QString& errorMsg);
    void _px4ReleasesGithubDownloadComplete(const QString& remoteFile, const QString& localFile,
                                            const QString& errorMsg);
    void _ardupilotManifestDownloadComplete(const QString& remoteFile, const QString& localFile,
                                            const QString& errorMsg);
    void _buildAPMFirmwareNames();

private:
    static constexpr int pixhawkBoardClass = 0;
    static constexpr int sikRadioBoardClass = 1;
    static constexpr int px4FlowBoardClass = 2;

    void _requestPX4Releases();
    void _requestArduPilotManifest();
    void _resolveFirmwareUrl(const FirmwareSelection& selection);
    void _startFirmwareDownload();
    void _abortFirmwareDownload();
    void _logStatus(const QString& text, bool critical = false);
    void _failAndCancel(const QString& text);
    // Forgets the board and the flash under way, as the worker no longer
    // tells of them once a cancel or a new search is asked for (but for the
    // flash's end, which is only logged).
    void _endAttempt();
    // True, after telling the user, while a flash runs.
    bool _refuseSecondFlash();
    // A running search or the opening of a found board may still bring a
    // bootloader.
    bool _bootloaderMayCome() const { return _searching || _opening; }
    // Arms the flash for the board the search or the opening brings; fails
    // it when neither runs.
    bool _deferFlash();
    void _setProgress(double value);
    void _allowConnections();

    const Services _services;
    // The link manager may go first when the application shuts down.
    const QPointer<LinkManager> _linkManager;
    const std::unique_ptr<FirmwareCatalogue> _catalogue;
    PX4FirmwareUpgradeThreadController* const _threadController;

    TavSerialPortInfo _boardPort;
    int _boardClass = -1;
    QString _boardName;

    // The worker polls the ports and may still open a board: the link
    // manager must not open one at the same time.
    bool _searching = false;
    // The worker stopped searching to open the board it found; the
    // bootloader's information, or an error, is on its way.
    bool _opening = false;
    // From the firmware download to the end of the flash: the worker reads
    // the image meanwhile.
    bool _flashing = false;
    bool _bootloaderFound = false;
    quint32 _bootloaderVersion = 0;
    quint32 _bootloaderBoardID = 0;
    quint32 _bootloaderBoardFlashSize = 0;

    bool _deferredFlash = false;
    FirmwareSelection _deferredSelection;
    // While a flash waits for the bootloader, set only when the user gave
    // the address.
    QString _firmwareUrl;
    FirmwareBuildType_t _selectedFirmwareBuildType = StableFirmware;
    // The one firmware download that may still complete; others are ignored.
    QPointer<TavFileDownload> _firmwareDownload;

    // The catalogue's entry type needs this header; kept behind a pointer.
    struct ManifestEntries;
    const std::unique_ptr<ManifestEntries> _manifestEntries;
    bool _downloadingFirmwareList = false;
    QStringList _apmFirmwareNames;
    QStringList _apmFirmwareUrls;
    int _apmFirmwareNamesBestIndex = 0;
    QString _px4StableVersion;
    QString _px4BetaVersion;

    // The page's items; a page that goes first takes them along.
    QPointer<QQuickItem> _statusLog;
    QPointer<QQuickItem> _progressBar;

    QTimer* const _eraseTimer;
    int _eraseTickCount = 0;

    // Filled by nothing in this system: every index falls back to copter.
    const QList<FirmwareVehicleType_t> _selectionIndexVehicleTypes;
};

inline uint qHash(const FirmwareUpgradeController::FirmwareSelection& selection, uint seed = 0)
{
    return ::qHash((static_cast<uint>(selection.stack) << 16) | (static_cast<uint>(selection.buildType) << 8)
                       | static_cast<uint>(selection.vehicleType),
                   seed);
}
