#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <limits>

class FactMetaData;

// How the editor shows one of a mission command's seven parameters, as a
// MavCmdInfo file describes it. Filled by its MissionCommandUIInfo only.
class MissionCmdParamInfo : public QObject
{
    Q_OBJECT

    Q_PROPERTY(int decimalPlaces READ decimalPlaces CONSTANT)
    Q_PROPERTY(double defaultValue READ defaultValue CONSTANT)
    Q_PROPERTY(QStringList enumStrings READ enumStrings CONSTANT)
    Q_PROPERTY(QVariantList enumValues READ enumValues CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(int param READ param CONSTANT)
    Q_PROPERTY(QString units READ units CONSTANT)
    Q_PROPERTY(bool nanUnchanged READ nanUnchanged CONSTANT)
    Q_PROPERTY(double min READ min CONSTANT)
    Q_PROPERTY(double max READ max CONSTANT)

public:
    explicit MissionCmdParamInfo(QObject* parent);

    // Copies every field, not the parent.
    MissionCmdParamInfo& operator=(const MissionCmdParamInfo& other);

    int decimalPlaces() const { return _decimalPlaces; }
    double defaultValue() const { return _defaultValue; }
    QStringList enumStrings() const { return _enumStrings; }
    QVariantList enumValues() const { return _enumValues; }
    QString label() const { return _label; }
    int param() const { return _param; }
    QString units() const { return _units; }
    bool nanUnchanged() const { return _nanUnchanged; }
    double min() const { return _min; }
    double max() const { return _max; }

    // The metadata of every parameter fact shown through this description,
    // made at first use from the fields, which no longer change by then.
    // Shared: a route of thousands of items made seven of its own per item.
    FactMetaData* factMetaData() const;

private:
    friend class MissionCommandUIInfo;

    // Child of this description.
    mutable FactMetaData* _factMetaData = nullptr;

    int _decimalPlaces = -1;
    double _defaultValue = 0;
    QStringList _enumStrings;
    QVariantList _enumValues;
    QString _label;
    int _param = 0;
    QString _units;
    bool _nanUnchanged = false;
    double _min = std::numeric_limits<double>::lowest();
    double _max = std::numeric_limits<double>::max();
};
