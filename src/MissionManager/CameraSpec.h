#pragma once

#include "SettingsFact.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

class FactMetaData;

// A camera's sensor, image and lens figures, kept as settings of the owning
// pattern's group so that the next pattern of that kind starts with them.
// GUI thread.
class CameraSpec : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Fact* sensorWidth READ sensorWidth CONSTANT)
    Q_PROPERTY(Fact* sensorHeight READ sensorHeight CONSTANT)
    Q_PROPERTY(Fact* imageWidth READ imageWidth CONSTANT)
    Q_PROPERTY(Fact* imageHeight READ imageHeight CONSTANT)
    Q_PROPERTY(Fact* focalLength READ focalLength CONSTANT)
    Q_PROPERTY(Fact* landscape READ landscape CONSTANT)
    Q_PROPERTY(Fact* fixedOrientation READ fixedOrientation CONSTANT)
    Q_PROPERTY(Fact* minTriggerInterval READ minTriggerInterval CONSTANT)

public:
    CameraSpec(const QString& settingsGroup, QObject* parent);

    Fact* sensorWidth() { return &_sensorWidthFact; }
    Fact* sensorHeight() { return &_sensorHeightFact; }
    Fact* imageWidth() { return &_imageWidthFact; }
    Fact* imageHeight() { return &_imageHeightFact; }
    Fact* focalLength() { return &_focalLengthFact; }
    Fact* landscape() { return &_landscapeFact; }
    Fact* fixedOrientation() { return &_fixedOrientationFact; }
    Fact* minTriggerInterval() { return &_minTriggerIntervalFact; }

    void setDirty(bool dirty);
    // The geometry keys of the owner's camera block.
    void save(QJsonObject& json);
    bool load(const QJsonObject& json, QString& errorString);

signals:
    void dirtyChanged(bool dirty);

protected:
    bool _dirty = false;

private:
    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact _sensorWidthFact;
    SettingsFact _sensorHeightFact;
    SettingsFact _imageWidthFact;
    SettingsFact _imageHeightFact;
    SettingsFact _focalLengthFact;
    SettingsFact _landscapeFact;
    SettingsFact _fixedOrientationFact;
    SettingsFact _minTriggerIntervalFact;
};
