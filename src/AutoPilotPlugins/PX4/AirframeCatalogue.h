#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The PX4 airframes by type, read once per run from the airframe metadata
// and shared by every PX4 vehicle. Types iterate by name, compared code by
// code, so upper case sorts before lower case.
class AirframeCatalogue
{
public:
    struct Airframe {
        QString name;
        int autostartId = 0;
    };
    struct Type {
        QString name;
        // A "qrc:" URL; the unknown airframe's picture when the type has none.
        QString imageResource;
        QList<Airframe> airframes; // in file order
    };

    // The catalogue of this run.
    static AirframeCatalogue& instance();

    void addAirframe(const QString& typeName, const QString& imageName, const QString& airframeName, int autostartId);

    const QMap<QString, Type>& types() const { return _types; }
    bool isEmpty() const { return _types.isEmpty(); }
    // Whether a whole file was read into it.
    bool loaded() const { return _loaded; }
    void setLoaded() { _loaded = true; }

private:
    QMap<QString, Type> _types;
    bool _loaded = false;
};
