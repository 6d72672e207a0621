#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// One parameter as ArduPilot's parameter-definition XML describes it, kept
// as the file's text: numbers are converted only when a parameter's
// metadata is asked for, so loading a file stays cheap.
class APMFactMetaDataRaw : public QObject
{
    Q_OBJECT

public:
    // (raw value, description) and (bit number, description), in file order.
    using ValueList = QList<QPair<QString, QString>>;

    explicit APMFactMetaDataRaw(QObject* parent);

    QString name;
    QString category;
    QString group;
    QString shortDescription;
    QString longDescription;
    QString min;
    QString max;
    QString incrementSize;
    QString units;
    bool rebootRequired = false;
    bool readOnly = false;
    ValueList values;
    ValueList bitmask;
};
