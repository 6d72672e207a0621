#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Fact;

// One ArduPilot frame class offered on the frame page, with the frame types
// the vehicle's FRAME_TYPE lists for it and the picture of the current one.
class APMFrameClass : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER _name CONSTANT)
    Q_PROPERTY(int frameClass MEMBER _frameClass CONSTANT)
    Q_PROPERTY(int frameType READ frameType NOTIFY frameTypeChanged)
    Q_PROPERTY(QStringList frameTypeEnumStrings MEMBER _frameTypeEnumStrings CONSTANT)
    Q_PROPERTY(QVariantList frameTypeEnumValues MEMBER _frameTypeEnumValues CONSTANT)
    Q_PROPERTY(int defaultFrameType MEMBER _defaultFrameType CONSTANT)
    Q_PROPERTY(QString imageResource READ imageResource NOTIFY imageResourceChanged)
    Q_PROPERTY(QString imageResourceDefault MEMBER _imageResourceDefault CONSTANT)
    Q_PROPERTY(bool frameTypeSupported READ frameTypeSupported CONSTANT)

public:
    // frameTypeFact may be null when the vehicle has no FRAME_TYPE.
    APMFrameClass(const QString& name, bool copter, int frameClass, Fact* frameTypeFact, QObject* parent);

    int frameType() const;
    QString imageResource() const;
    bool frameTypeSupported() const { return _defaultFrameType != _noFrameType; }

signals:
    void frameTypeChanged();
    void imageResourceChanged();

private:
    static constexpr int _noFrameType = -1;

    void _fillCopterFrameTypes();

    const QString _name;
    const bool _copter;
    const int _frameClass;
    // The vehicle's parameter; the page may outlive the vehicle.
    const QPointer<Fact> _frameTypeFact;
    int _defaultFrameType = _noFrameType;
    QString _imageResourceDefault;
    QStringList _frameTypeEnumStrings;
    QVariantList _frameTypeEnumValues;
};
