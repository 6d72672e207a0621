#pragma once

#include "QmlObjectListModel.h"
#include "TavOptions.h"
#include "TavPalette.h"
#include "TavTool.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class FactMetaData;
class LinkInterface;
class PlanMasterController;
class QGeoPositionInfoSource;
class QJsonObject;
class QQmlApplicationEngine;
class QQuickItem;
class TavPositionManager;
class Vehicle;
class VideoReceiver;
struct mavlink_message_t;

// The one place where the application's behaviour is customised: it makes
// the QML engine and the root window, the video receivers and sinks, holds
// the option sets, the settings and analyze page lists, and answers the
// hooks other parts call at fixed points. This application keeps the
// default answer of every hook.
class TavCorePlugin : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QVariantList settingsPages READ settingsPages NOTIFY settingsPagesChanged)
    Q_PROPERTY(QVariantList analyzePages READ analyzePages NOTIFY analyzePagesChanged)
    Q_PROPERTY(int defaultSettings READ defaultSettings CONSTANT)
    Q_PROPERTY(TavOptions* options READ options CONSTANT)
    Q_PROPERTY(bool showTouchAreas READ showTouchAreas WRITE setShowTouchAreas NOTIFY showTouchAreasChanged)
    Q_PROPERTY(bool showAdvancedUI READ showAdvancedUI WRITE setShowAdvancedUI NOTIFY showAdvancedUIChanged)
    Q_PROPERTY(QString showAdvancedUIMessage READ showAdvancedUIMessage CONSTANT)
    Q_PROPERTY(QString brandImageIndoor READ brandImageIndoor CONSTANT)
    Q_PROPERTY(QString brandImageOutdoor READ brandImageOutdoor CONSTANT)
    Q_PROPERTY(QmlObjectListModel* customMapItems READ customMapItems CONSTANT)
    Q_PROPERTY(QVariantList toolBarIndicators READ toolBarIndicators NOTIFY toolBarIndicatorsChanged)
    Q_PROPERTY(int unitsFirstRunPromptId READ unitsFirstRunPromptId CONSTANT)
    Q_PROPERTY(int offlineVehicleFirstRunPromptId READ offlineVehicleFirstRunPromptId CONSTANT)

public:
    TavCorePlugin(TavApplication* app, TavToolbox* toolbox);
    ~TavCorePlugin() override;

    static constexpr int unitsFirstRunPromptIdValue = 1;
    static constexpr int offlineVehicleFirstRunPromptIdValue = 2;

    Q_INVOKABLE bool guidedActionsControllerLogging() const;
    Q_INVOKABLE virtual QString firstRunPromptResource(int id) const;
    // The standard and custom prompt ids the user has not seen yet.
    Q_INVOKABLE QVariantList firstRunPromptsToShow();

    void setToolbox(TavToolbox* toolbox) override;

    virtual QVariantList& settingsPages();
    virtual QVariantList& analyzePages();
    virtual int defaultSettings() const { return 0; }
    virtual TavOptions* options();
    // Every settings group is shown in this application.
    virtual bool settingsGroupVisible(const QString& name) const;
    // Adjusts a setting's metadata as it is made; answers whether the
    // setting is shown (a hidden one always runs at its default).
    virtual bool applySettingOverrides(const QString& settingsGroup, FactMetaData& metaData);
    virtual QString brandImageIndoor() const { return QString(); }
    virtual QString brandImageOutdoor() const { return QString(); }
    virtual QString showAdvancedUIMessage() const;
    // Null: the ground position manager takes the platform's default source.
    virtual QGeoPositionInfoSource* createPositionSource(TavPositionManager* positionManager);
    virtual void adjustPaletteColor(const QString& colorName, TavPalette::PaletteColorInfo& colorInfo);
    // Builds the default layout of the instrument value grid into the given
    // settings group.
    virtual void createValueGridDefaults(const QString& defaultSettingsGroup);
    virtual QQmlApplicationEngine* createQmlEngine(QObject* parent);
    virtual void createRootWindow(QQmlApplicationEngine* engine);
    virtual VideoReceiver* createVideoReceiver(QObject* parent);
    virtual void* createVideoSink(QObject* parent, QQuickItem* widget);
    virtual void releaseVideoSink(void* sink);
    // Sees every message a vehicle receives, after the firmware plugin;
    // false stops the vehicle's processing of the message.
    virtual bool filterMavlinkMessage(Vehicle* vehicle, LinkInterface* link, const mavlink_message_t& message);
    virtual QmlObjectListModel* customMapItems();
    virtual void beforePlanSave(PlanMasterController* controller, QJsonObject& plan);
    virtual void afterPlanSave(PlanMasterController* controller, QJsonObject& plan);
    virtual void beforeMissionSave(PlanMasterController* controller, QJsonObject& mission);
    virtual void afterMissionSave(PlanMasterController* controller, QJsonObject& mission);
    virtual void beforePlanLoad(PlanMasterController* controller, const QJsonObject& plan);
    virtual void afterPlanLoad(PlanMasterController* controller, const QJsonObject& plan);
    // Empty for this application, so no version check runs.
    virtual QString versionCheckFileUrl() const;
    virtual QString versionDownloadSite() const;
    virtual QStringList filterComplexItemNames(Vehicle* vehicle, const QStringList& complexItemNames);
    virtual QList<int> standardFirstRunPromptIds() const;
    virtual QList<int> customFirstRunPromptIds() const { return {}; }
    virtual const QVariantList& toolBarIndicators();
    // False: no camera definition is kept offline.
    virtual bool offlineCameraDefinition(const QString& modelName, QString& file);

    bool showTouchAreas() const { return _showTouchAreas; }
    void setShowTouchAreas(bool show);
    bool showAdvancedUI() const { return _showAdvancedUI; }
    void setShowAdvancedUI(bool show);
    int unitsFirstRunPromptId() const { return unitsFirstRunPromptIdValue; }
    int offlineVehicleFirstRunPromptId() const { return offlineVehicleFirstRunPromptIdValue; }

signals:
    void settingsPagesChanged();
    void analyzePagesChanged();
    void showTouchAreasChanged(bool showTouchAreas);
    void showAdvancedUIChanged(bool showAdvancedUI);
    void toolBarIndicatorsChanged();

private:
    struct Pages;

    bool _showTouchAreas = false;
    bool _showAdvancedUI = true;
    QVariantList _toolBarIndicators;
    std::unique_ptr<Pages> _pages;
};
