#pragma once

#include <QGeoCoordinate>
#include <QObject>
#include <QString>

class MissionController;
class PlanMasterController;

// One way of starting a new plan, offered to the user by name and picture:
// it empties the plan and lays out its skeleton around the map's centre.
class PlanCreator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString imageResource READ imageResource CONSTANT)

public:
    PlanCreator(PlanMasterController* planMasterController, const QString& name, const QString& imageResource,
                QObject* parent);

    QString name() const { return _name; }
    QString imageResource() const { return _imageResource; }

    Q_INVOKABLE virtual void createPlan(const QGeoCoordinate& mapCenterCoord) = 0;

protected:
    // Take-off, the pattern this creator is named after and the landing,
    // with the take-off current. forceWizardMode starts the pattern in its
    // guided set-up even where inserting it would not.
    void _createPatternPlan(const QGeoCoordinate& mapCenterCoord, bool forceWizardMode);

    PlanMasterController* const _planMasterController;
    MissionController* const _missionController;

private:
    const QString _name;
    const QString _imageResource;
};
