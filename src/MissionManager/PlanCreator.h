#pragma once

#include <QObject>
#include <QString>

class PlanMasterController;

// One way of starting a new plan, offered to the user by name and picture.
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

protected:
    PlanMasterController* const _planMasterController;

private:
    const QString _name;
    const QString _imageResource;
};
