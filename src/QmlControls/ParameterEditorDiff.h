#pragma once

#include "FactMetaData.h"

#include <QObject>
#include <QString>
#include <QVariant>

// One difference between a parameter file and the vehicle, and whether
// sendDiff writes it.
class ParameterEditorDiff : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int componentId READ componentId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString fileValue READ fileValue CONSTANT)
    Q_PROPERTY(QString vehicleValue READ vehicleValue CONSTANT)
    Q_PROPERTY(bool noVehicleValue READ noVehicleValue CONSTANT)
    Q_PROPERTY(QString units READ units CONSTANT)
    Q_PROPERTY(bool load READ load WRITE setLoad NOTIFY loadChanged)

public:
    struct Record {
        int componentId = 0;
        QString name;
        // From the file line's MAVLink parameter type.
        FactMetaData::ValueType_t valueType = FactMetaData::ValueType_t::Int32;
        // As display text, and as the raw value that sendDiff writes:
        // converted to the parameter's type, or the file's text when the
        // vehicle has no such parameter.
        QString fileValue;
        QVariant fileRawValue;
        // Empty when the vehicle has no such parameter.
        QString vehicleValue;
        bool noVehicleValue = false;
        QString units;
    };

    ParameterEditorDiff(const Record& record, QObject* parent)
        : QObject(parent)
        , _record(record)
    {
    }

    const Record& record() const { return _record; }
    int componentId() const { return _record.componentId; }
    QString name() const { return _record.name; }
    QString fileValue() const { return _record.fileValue; }
    QString vehicleValue() const { return _record.vehicleValue; }
    bool noVehicleValue() const { return _record.noVehicleValue; }
    QString units() const { return _record.units; }

    bool load() const { return _load; }
    void setLoad(bool load)
    {
        if (load == _load) {
            return;
        }
        _load = load;
        emit loadChanged(load);
    }

signals:
    void loadChanged(bool load);

private:
    const Record _record;
    bool _load = true;
};
