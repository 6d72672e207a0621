#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// While the setting parameterName holds the option optionValue, the settings
// in excludedSettings are hidden. Read from a camera-definition file.
class TavCameraOptionExclusion : public QObject
{
public:
    TavCameraOptionExclusion(QObject* parent, const QString& parameterName, const QString& optionValue,
                             const QStringList& excludedSettings)
        : QObject(parent)
        , parameterName(parameterName)
        , optionValue(optionValue)
        , excludedSettings(excludedSettings)
    {
    }

    const QString parameterName;
    const QString optionValue;
    const QStringList excludedSettings;
};
