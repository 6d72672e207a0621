#pragma once

#include <QObject>
#include <QString>

#include <functional>

class Fact;
class ParameterManager;
class QmlObjectListModel;

namespace ActuatorOutputs {

class ActuatorOutputChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configInstances READ configInstances NOTIFY configInstancesChanged)

public:
    using SubscribeFunction = std::function<void(Fact*)>;

    // Finds, for every config, the parameter its name template gives for
    // paramIndex; subscribe is called with every fact found.
    ActuatorOutputChannel(QObject* parent, const QString& label, int paramIndex,
                          QmlObjectListModel& channelConfigs, ParameterManager* parameterManager,
                          const SubscribeFunction& subscribe);

    QString label() const { return _label; }
    int paramIndex() const { return _paramIndex; }
    QmlObjectListModel* configInstances() const { return _configInstances; }

signals:
    void configInstancesChanged();

private:
    QString _label;
    int _paramIndex;
    QmlObjectListModel* _configInstances;
};

} // namespace ActuatorOutputs
