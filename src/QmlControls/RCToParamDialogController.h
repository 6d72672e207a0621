#pragma once

#include "Fact.h"

#include <QObject>
#include <QPointer>

// Backs the dialog that ties a vehicle parameter to an RC tuning channel:
// the parameter's value as the centre and its limits as the range, next to
// a scale, and whether the vehicle has confirmed the parameter's value.
// GUI thread.
class RCToParamDialogController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Fact* tuningFact READ tuningFact WRITE setTuningFact NOTIFY tuningFactChanged)
    Q_PROPERTY(bool ready READ ready WRITE setReady NOTIFY readyChanged)
    Q_PROPERTY(Fact* scale READ scale CONSTANT)
    Q_PROPERTY(Fact* center READ center CONSTANT)
    Q_PROPERTY(Fact* min READ min CONSTANT)
    Q_PROPERTY(Fact* max READ max CONSTANT)

public:
    explicit RCToParamDialogController(QObject* parent = nullptr);

    Fact* tuningFact() const { return _tuningFact.data(); }
    bool ready() const { return _ready; }
    Fact* scale() { return &_scale; }
    Fact* center() { return &_center; }
    Fact* min() { return &_min; }
    Fact* max() { return &_max; }

    // Takes the parameter's value and limits and asks the active vehicle for
    // the parameter again. Without an active vehicle there is no parameter
    // to tune: the write changes nothing.
    void setTuningFact(Fact* tuningFact);
    void setReady(bool ready);

signals:
    void tuningFactChanged(Fact* tuningFact);
    void readyChanged(bool ready);

public slots:
    void _parameterUpdated();

private:
    QPointer<Fact> _tuningFact;
    bool _ready = false;
    Fact _scale;
    Fact _center;
    Fact _min;
    Fact _max;
};
