#pragma once

#include "Fact.h"

// A switch that is on while a float parameter is positive; switching it
// flips the parameter's sign and keeps its magnitude.
class FactFloatAsBool : public Fact
{
    Q_OBJECT

public:
    FactFloatAsBool(QObject* parent, Fact* floatFact);

public slots:
    void onFloatFactChanged();
    void onThisFactChanged();

private:
    bool _floatIsPositive() const;

    Fact* _floatFact;
    bool _ignoreChanges = false;
};
