#pragma once

#include <QDir>
#include <QObject>

class ParameterManager : public QObject
{
    Q_OBJECT

public:
    // "ParamCache" beside the settings file; it may not exist.
    static QDir parameterCacheDir();
};
