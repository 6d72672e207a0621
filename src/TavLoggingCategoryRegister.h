#pragma once

#include <QObject>
#include <QSet>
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

    // Builds the rules from the stored choices and the command-line list and
    // installs them; an empty list keeps the one given before.
    void setFilterRulesFromSettings(const QString& commandLineLoggingOptions);

    // The rule text for categories in register order, the ones among them
    // whose stored flag is on, and a command-line list.
    static QString filterRules(const QStringList& registeredCategories, const QSet<QString>& enabledCategories,
                               const QString& commandLineLoggingOptions);

private:
    TavLoggingCategoryRegister() = default;

    QSet<QString> _enabledCategories() const;

    QStringList _registeredCategories;
    QString _commandLineLoggingOptions;
};
