/*
 * Collects category names and composes the text that Qt filters log output by. Names arrive during
 * static initialisation; later the stored flags and the command-line list are merged into one
 * block of rules, whose order decides the outcome. Changing a stored flag does not touch the rules
 * in force: they change when setFilterRulesFromSettings runs again.
 */
#include "TavLoggingCategoryRegister.h"

#include <QLoggingCategory>
#include <QSettings>

namespace {

QString debugRule(const QString& category)
{
    return QStringLiteral("%1.debug=true\n").arg(category);
}

} // namespace

TavLoggingCategoryRegister* TavLoggingCategoryRegister::instance()
{
    // Never deleted: categories register during static initialisation and
    // may log until the process ends.
    static TavLoggingCategoryRegister* const theRegister = new TavLoggingCategoryRegister();
    return theRegister;
}

QStringList TavLoggingCategoryRegister::registeredCategories()
{
    // Sorts the member itself, so rules built afterwards follow this order too. The category rules
    // all switch on, so their order among themselves does not matter.
    _registeredCategories.sort(Qt::CaseSensitive);
    return _registeredCategories;
}

void TavLoggingCategoryRegister::setCategoryLoggingOn(const QString& category, bool enable)
{
    QSettings settings;
    settings.beginGroup(filtersSettingsGroup);
    settings.setValue(category, enable);
}

bool TavLoggingCategoryRegister::categoryLoggingOn(const QString& category) const
{
    QSettings settings;
    settings.beginGroup(filtersSettingsGroup);
    // A category without a stored choice counts as off.
    return settings.value(category, false).toBool();
}

QSet<QString> TavLoggingCategoryRegister::_enabledCategories() const
{
    QSet<QString> enabled;
    for (const QString& category : _registeredCategories) {
        if (categoryLoggingOn(category)) {
            enabled.insert(category);
        }
    }
    return enabled;
}

QString TavLoggingCategoryRegister::filterRules(const QStringList& registeredCategories,
                                                const QSet<QString>& enabledCategories,
                                                const QString& commandLineLoggingOptions)
{
    // Later rules win: all "...Log" categories go quiet first, then the
    // chosen ones are switched back on.
    QString rules = QStringLiteral("*Log.debug=false\n");
    bool videoSwitchOn = false;

    for (const QString& category : registeredCategories) {
        if (enabledCategories.contains(category)) {
            rules += debugRule(category);
            if (category == QLatin1String(videoAllLog)) {
                videoSwitchOn = true;
            }
        }
    }

    if (!commandLineLoggingOptions.isEmpty()) {
        const QStringList parts = commandLineLoggingOptions.split(',');
        // "full" counts only as the first entry. "full,qt.network" switches on every "...Log"
        // category and adds qt.network, which that pattern does not match.
        if (parts.first() == QLatin1String("full")) {
            rules += QStringLiteral("*Log.debug=true\n");
            for (int i = 1; i < parts.count(); ++i) {
                rules += debugRule(parts[i]);
            }
        } else {
            for (const QString& part : parts) {
                rules += debugRule(part);
                if (part == QLatin1String(videoAllLog)) {
                    videoSwitchOn = true;
                }
            }
        }
    }

    // The switch may come from the stored flags or the list, so its categories are added once,
    // after both.
    if (videoSwitchOn) {
        rules += debugRule(QStringLiteral("VideoManagerLog"));
        rules += debugRule(QStringLiteral("VideoReceiverLog"));
        rules += debugRule(QStringLiteral("GStreamerLog"));
    }
    // Stands after the quieting rule and is added unconditionally, so this category logs whatever
    // was chosen.
    rules += debugRule(QStringLiteral("GStreamerAPILog"));
    rules += QStringLiteral("qt.qml.connections=false");
    return rules;
}

void TavLoggingCategoryRegister::setFilterRulesFromSettings(const QString& commandLineLoggingOptions)
{
    // Kept so that a later call with an empty list, after a stored choice changed, does not lose
    // the command line's categories.
    if (!commandLineLoggingOptions.isEmpty()) {
        _commandLineLoggingOptions = commandLineLoggingOptions;
    }
    const QString rules = filterRules(_registeredCategories, _enabledCategories(), _commandLineLoggingOptions);
    qDebug() << "Filter rules" << rules;
    QLoggingCategory::setFilterRules(rules);
}
