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
    return settings.value(category, false).toBool();
}

QString TavLoggingCategoryRegister::filterRules(const QString& commandLineLoggingOptions)
{
    if (!commandLineLoggingOptions.isEmpty()) {
        _commandLineLoggingOptions = commandLineLoggingOptions;
    }

    QString rules = QStringLiteral("*Log.debug=false\n");
    bool videoSwitchOn = false;

    for (const QString& category : qAsConst(_registeredCategories)) {
        if (categoryLoggingOn(category)) {
            rules += debugRule(category);
            if (category == QLatin1String(videoAllLog)) {
                videoSwitchOn = true;
            }
        }
    }

    if (!_commandLineLoggingOptions.isEmpty()) {
        const QStringList parts = _commandLineLoggingOptions.split(',');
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

    if (videoSwitchOn) {
        rules += debugRule(QStringLiteral("VideoManagerLog"));
        rules += debugRule(QStringLiteral("VideoReceiverLog"));
        rules += debugRule(QStringLiteral("GStreamerLog"));
    }
    rules += debugRule(QStringLiteral("GStreamerAPILog"));
    rules += QStringLiteral("qt.qml.connections=false");
    return rules;
}

void TavLoggingCategoryRegister::setFilterRulesFromSettings(const QString& commandLineLoggingOptions)
{
    const QString rules = filterRules(commandLineLoggingOptions);
    qDebug() << "Filter rules" << rules;
    QLoggingCategory::setFilterRules(rules);
}
