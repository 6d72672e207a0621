#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The process-wide register of logging-category names. It turns the choices
// stored in "LoggingFilters" and the --logging list into Qt filter rules.
class TavLoggingCategoryRegister : public QObject
{
    Q_OBJECT

public:
    static TavLoggingCategoryRegister* instance();

    static constexpr const char* filtersSettingsGroup = "LoggingFilters";
    static constexpr const char* videoAllLog = "VideoAllLog";

    void registerCategory(const QString& name) { _registeredCategories.append(name); }

    Q_INVOKABLE QStringList registeredCategories();
    Q_INVOKABLE void setCategoryLoggingOn(const QString& category, bool enable);
    Q_INVOKABLE bool categoryLoggingOn(const QString& category) const;

    // Builds the rules from the stored choices and the command-line list;
    // an empty list keeps the one given before.
    void setFilterRulesFromSettings(const QString& commandLineLoggingOptions);

    // The rules setFilterRulesFromSettings installs, without installing them.
    QString filterRules(const QString& commandLineLoggingOptions);

private:
    TavLoggingCategoryRegister() = default;

    QStringList _registeredCategories;
    QString _commandLineLoggingOptions;
};
