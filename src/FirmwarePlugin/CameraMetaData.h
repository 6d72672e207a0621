#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// The geometry of one camera that survey planning knows. Immutable, so its
// properties have no change signals.
class CameraMetaData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString canonicalName READ canonicalName CONSTANT)
    Q_PROPERTY(QString deprecatedTranslatedName READ deprecatedTranslatedName CONSTANT)
    Q_PROPERTY(QString brand READ brand CONSTANT)
    Q_PROPERTY(QString model READ model CONSTANT)
    Q_PROPERTY(double sensorWidth READ sensorWidth CONSTANT)
    Q_PROPERTY(double sensorHeight READ sensorHeight CONSTANT)
    Q_PROPERTY(double imageWidth READ imageWidth CONSTANT)
    Q_PROPERTY(double imageHeight READ imageHeight CONSTANT)
    Q_PROPERTY(double focalLength READ focalLength CONSTANT)
    Q_PROPERTY(bool landscape READ landscape CONSTANT)
    Q_PROPERTY(bool fixedOrientation READ fixedOrientation CONSTANT)
    Q_PROPERTY(double minTriggerInterval READ minTriggerInterval CONSTANT)

public:
    // Sizes of sensor and focal length in millimetres, of the image in
    // pixels; the trigger interval in seconds, 0 for no limit.
    CameraMetaData(const QString& canonicalName, const QString& brand, const QString& model, double sensorWidth,
                   double sensorHeight, double imageWidth, double imageHeight, double focalLength, bool landscape,
                   bool fixedOrientation, double minTriggerInterval, const QString& deprecatedTranslatedName,
                   QObject* parent);

    // The process-wide list of known cameras, each a CameraMetaData pointer in
    // a variant. The first call builds it with the given owner as the parent
    // of every entry, so the owner must live as long as the program; later
    // calls return the same list and ignore their owner.
    static const QVariantList& knownCameraList(QObject* owner);

    QString canonicalName() const { return _canonicalName; }
    QString deprecatedTranslatedName() const { return _deprecatedTranslatedName; }
    QString brand() const { return _brand; }
    QString model() const { return _model; }
    double sensorWidth() const { return _sensorWidth; }
    double sensorHeight() const { return _sensorHeight; }
    double imageWidth() const { return _imageWidth; }
    double imageHeight() const { return _imageHeight; }
    double focalLength() const { return _focalLength; }
    bool landscape() const { return _landscape; }
    bool fixedOrientation() const { return _fixedOrientation; }
    double minTriggerInterval() const { return _minTriggerInterval; }

private:
    const QString _canonicalName;
    const QString _deprecatedTranslatedName;
    const QString _brand;
    const QString _model;
    const double _sensorWidth;
    const double _sensorHeight;
    const double _imageWidth;
    const double _imageHeight;
    const double _focalLength;
    const bool _landscape;
    const bool _fixedOrientation;
    const double _minTriggerInterval;
};
