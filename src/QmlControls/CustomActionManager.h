#pragma once

#include "QmlObjectListModel.h"

#include <QObject>
#include <QVariant>

class QJsonValue;

// The user-defined actions read from the file that the fly-view setting
// "customActionDefinitions" names; every change of the setting reloads the
// whole list. A file or element that does not load is logged, never shown.
class CustomActionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* actions READ actions NOTIFY actionsChanged)
    Q_PROPERTY(bool hasActions READ hasActions NOTIFY actionsChanged)

public:
    explicit CustomActionManager(QObject* parent = nullptr);

    QmlObjectListModel* actions() const { return _actions; }
    bool hasActions() const;

signals:
    // After every load, successful or not.
    void actionsChanged();

public slots:
    void _loadFromJson(const QVariant& path);

private:
    void _appendAction(const QJsonValue& value);

    QmlObjectListModel* _actions;
};
