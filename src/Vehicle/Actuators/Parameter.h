#pragma once

#include <QString>

class QJsonValue;

// How the actuator metadata describes one parameter: its label, its name (a
// template with "${i}" where it is per channel or per item) and how it is
// shown.
class Parameter
{
public:
    enum class DisplayOption {
        Default = 0,
        TrueIfPositive = 1,
        Bitset = 2,
    };

    // Reads the keys of a parameter object; a value of the wrong JSON type
    // reads as empty, 0 or false.
    void parse(const QJsonValue& jsonValue);

    // The name template with every "${i}" replaced by index.
    QString nameForIndex(int index) const;

    QString label;
    QString name;
    int indexOffset = 0;
    DisplayOption displayOption = DisplayOption::Default;
    bool advanced = false;
};
