#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

// While the setting parameterName holds the option optionValue (and the
// condition holds), the setting rangedParameter offers only the listed
// options. Read from a camera-definition file.
class TavCameraOptionRange : public QObject
{
public:
    TavCameraOptionRange(QObject* parent, const QString& parameterName, const QString& optionValue,
                         const QString& rangedParameter, const QString& condition,
                         const QStringList& rangeOptionNames, const QStringList& rangeOptionValues)
        : QObject(parent)
        , parameterName(parameterName)
        , optionValue(optionValue)
        , rangedParameter(rangedParameter)
        , condition(condition)
        , rangeOptionNames(rangeOptionNames)
        , rangeOptionValues(rangeOptionValues)
    {
    }

    const QString parameterName;
    const QString optionValue;
    const QString rangedParameter;
    const QString condition;
    const QStringList rangeOptionNames;
    const QStringList rangeOptionValues;
    // The value texts as the ranged setting's type, once every setting
    // exists; a text that does not convert is left out.
    QVariantList rangeOptionVariants;
};
