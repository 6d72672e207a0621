#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class AutoPilotPlugin;
class QQmlContext;
class QQuickItem;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(VehicleComponentLog)

// One area of a vehicle's setup: its pages, and whether it is set up,
// kept current by watching its trigger parameters. A child of its plugin.
class VehicleComponent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool requiresSetup READ requiresSetup CONSTANT)
    Q_PROPERTY(bool setupComplete READ setupComplete NOTIFY setupCompleteChanged)
    Q_PROPERTY(QString iconResource READ iconResource CONSTANT)
    Q_PROPERTY(QUrl setupSource READ setupSource NOTIFY setupSourceChanged)
    Q_PROPERTY(QUrl summaryQmlSource READ summaryQmlSource CONSTANT)
    Q_PROPERTY(bool allowSetupWhileArmed READ allowSetupWhileArmed CONSTANT)
    Q_PROPERTY(bool allowSetupWhileFlying READ allowSetupWhileFlying CONSTANT)

public:
    VehicleComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent);

    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual QString iconResource() const = 0;
    virtual bool requiresSetup() const = 0;
    virtual bool setupComplete() const = 0;
    // An empty URL: no setup page.
    virtual QUrl setupSource() const = 0;
    // An empty URL: no summary.
    virtual QUrl summaryQmlSource() const = 0;
    virtual bool allowSetupWhileArmed() const { return false; }
    virtual bool allowSetupWhileFlying() const { return false; }
    virtual void addSummaryQmlComponent(QQmlContext* context, QQuickItem* parent);
    // The parameters whose change may change setupComplete().
    virtual QStringList setupCompleteTriggerList() const = 0;
    virtual void setupTriggerSignals();

    static const char* summaryButtonSource();

signals:
    void setupCompleteChanged();
    void setupSourceChanged();

public slots:
    void _triggerUpdated(QVariant value);

protected:
    // Pages are named as the user would type them: "qrc:/..." becomes a
    // resource URL, an empty text an empty URL.
    static QUrl _pageUrl(const QString& text);

    Vehicle* _vehicle;
    AutoPilotPlugin* _autopilot;
};
