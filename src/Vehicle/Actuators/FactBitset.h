#pragma once

#include "Fact.h"

// A switch showing one bit of an integer parameter; switching it writes the
// parameter with only that bit changed.
class FactBitset : public Fact
{
    Q_OBJECT

public:
    static constexpr int maxBit = 31;

    static bool isValidBit(int bit) { return bit >= 0 && bit <= maxBit; }

    // bit must be valid (isValidBit).
    FactBitset(QObject* parent, Fact* integerFact, int bit);

public slots:
    void onIntegerFactChanged();
    void onThisFactChanged();

private:
    quint32 _bits() const;

    Fact* _integerFact;
    int _bit;
    bool _ignoreChanges = false;
};
