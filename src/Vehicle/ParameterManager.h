#pragma once

#include <QDir>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(ParameterManagerVerbose2Log)

class ParameterManager : public QObject
{
    Q_OBJECT

public:
    // "ParamCache" beside the settings file; it may not exist.
    static QDir parameterCacheDir();
};
