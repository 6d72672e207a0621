/*
 * Reads the preferences back from the settings, checks them, and writes each later change through.
 * Two tables, one of number ranges and one of flag names, decide which properties take part;
 * reading and storing both walk them through Qt's meta-object. componentComplete() takes the
 * current group, turns to the earlier file only when that group held no preference at all, and
 * then connects the change signals to _store(). The group and the earlier file's name depend on
 * the verification flag, so that flag and the earlier folder have to be set before that call.
 */
#include "PlannerPreferences.h"

#include "TavLoggingCategory.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>

#include <cmath>
#include <optional>

TAV_LOGGING_CATEGORY(PlannerPreferencesLog, "PlannerPreferencesLog")

namespace {

// The numbers a preference takes: the ranges the planner's pages and route
// files accept. A preference of whole numbers takes only those.
struct NumberRange {
    // Has to match the Q_PROPERTY name letter for letter, since the property is looked up by it.
    const char* name;
    // Both bounds belong to the range: a latitude of exactly 90 is taken.
    double minimum;
    double maximum;
    bool zeroAllowed = true;
};

constexpr double maximumZoom = 30;

// A numeric preference without a row here is neither read back nor stored.
const NumberRange numberRanges[] = {
    {"latitude", -90, 90},
    {"longitude", -180, 180},
    {"zoom", 0, maximumZoom},
    {"defaultAltitude", -500, 10000},
    {"defaultSpeed", 0.1, 100},
    {"takeoffAltitude", 1, 1000},
    {"originLatitude", -90, 90},
    {"originLongitude", -180, 180},
    {"verticalSpeed", 0.1, 20},
    {"turnMode", 0, 1},
    {"climbMode", 0, 2},
    {"loopMode", 0, 2},
    {"loopFrom", 1, 1000},
    {"loopTo", 1, 1000},
    // -1 repeats without end; no repeat at all is not a loop.
    {"loopCount", -1, 1000, false},
    {"endingBehavior", 0, 3},
    {"fallbackLatitude", -90, 90},
    {"fallbackLongitude", -180, 180},
};

// Flags need no range, only a name; checked() goes by the property's bool type.
const char* const flagNames[] = {
    "originSet",       "closeRoute",      "includeTakeoff", "startTaskDetails",
    "startFlightData", "showFlightTrail", "showReturnLine",
};

const QString preferencesGroup = QStringLiteral("VelkaDesktop");
const QString verificationGroup = QStringLiteral("VelkaDesktopTest");
const QString earlierFile = QStringLiteral("Orvane-desktop.ini");
const QString earlierVerificationFile = QStringLiteral("Orvane-test-desktop.ini");
// Where the earlier file's component kept them.
const QString earlierGroup = QStringLiteral("VelkaDesktop");

// A settings file holds a flag as a boolean or, read back from text, as the
// word Qt wrote; anything else (a number, "yes") is not one.
std::optional<bool> flagOf(const QVariant& stored)
{
    if (stored.userType() == QMetaType::Bool) {
        return stored.toBool();
    }
    if (stored.userType() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == QLatin1String("true")) {
            return true;
        }
        if (text == QLatin1String("false")) {
            return false;
        }
    }
    return std::nullopt;
}

// Accepts numeric variants and text that is a number as a whole: " 12.5 " gives 12.5, "12m" gives
// nothing, and a bool is refused rather than read as 0 or 1.
std::optional<double> numberOf(const QVariant& stored)
{
    bool ok = false;
    double number = 0;
    switch (stored.userType()) {
    case QMetaType::QString:
        number = stored.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = stored.toDouble(&ok);
        break;
    default:
        break;
    }
    // Text such as "nan" converts without an error, and NaN would slip past the bounds in
    // checked(), because comparing it with either of them is false.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The value the preference takes from what a file held, or an invalid one
// when it cannot take it.
QVariant checked(const QMetaProperty& property, const QVariant& stored)
{
    if (property.userType() == QMetaType::Bool) {
        const std::optional<bool> flag = flagOf(stored);
        return flag ? QVariant(*flag) : QVariant();
    }
    for (const NumberRange& range : numberRanges) {
        if (qstrcmp(range.name, property.name()) != 0) {
            continue;
        }
        const std::optional<double> number = numberOf(stored);
        // With loopCount, 1001 is above the maximum, 0 lies between -1 and 1000 but is refused by
        // zeroAllowed, and -1 passes.
        if (!number || *number < range.minimum || *number > range.maximum || (!range.zeroAllowed && *number == 0)) {
            return {};
        }
        // Doubles are done here. An int preference such as loopTo goes on: "3.0" becomes 3, while
        // 2.5 is dropped and not rounded.
        if (property.userType() != QMetaType::Int) {
            return *number;
        }
        // Inside its range, a whole number fits an int.
        return std::floor(*number) == *number ? QVariant(static_cast<int>(*number)) : QVariant();
    }
    return {};
}

QList<QMetaProperty> preferenceProperties(const QObject& object)
{
    QList<QMetaProperty> properties;
    const QMetaObject* meta = object.metaObject();
    for (const NumberRange& range : numberRanges) {
        properties.append(meta->property(meta->indexOfProperty(range.name)));
    }
    for (const char* name : flagNames) {
        properties.append(meta->property(meta->indexOfProperty(name)));
    }
    return properties;
}

} // namespace

PlannerPreferences::PlannerPreferences(QObject* parent)
    : QObject(parent)
{
}

void PlannerPreferences::setVerificationRun(bool verificationRun)
{
    if (verificationRun == _verificationRun) {
        return;
    }
    _verificationRun = verificationRun;
    emit verificationRunChanged(verificationRun);
}

void PlannerPreferences::setEarlierFolder(const QString& earlierFolder)
{
    if (earlierFolder == _earlierFolder) {
        return;
    }
    _earlierFolder = earlierFolder;
    emit earlierFolderChanged(earlierFolder);
}

// Worked out at each use, so a write goes to the group of the run as it is set at that moment.
QString PlannerPreferences::_group() const
{
    return _verificationRun ? verificationGroup : preferencesGroup;
}

QString PlannerPreferences::_earlierFileName() const
{
    return _verificationRun ? earlierVerificationFile : earlierFile;
}

void PlannerPreferences::componentComplete()
{
    QSettings settings;
    if (!_take(settings, _group(), nullptr)) {
        _migrate();
    }
    // Connected only now: what was read back is not written again.
    const QMetaMethod store = metaObject()->method(metaObject()->indexOfSlot("_store()"));
    for (const QMetaProperty& property : preferenceProperties(*this)) {
        connect(this, property.notifySignal(), this, store);
    }
}

bool PlannerPreferences::_take(QSettings& settings, const QString& group, QStringList* taken)
{
    settings.beginGroup(group);
    bool held = false;
    for (const QMetaProperty& property : preferenceProperties(*this)) {
        const QString name = QString::fromLatin1(property.name());
        if (!settings.contains(name)) {
            continue;
        }
        // Set before the value is checked: a group with nothing but unusable values still counts
        // as held, and componentComplete() does not migrate.
        held = true;
        const QVariant stored = settings.value(name);
        const QVariant value = checked(property, stored);
        if (!value.isValid()) {
            qCWarning(PlannerPreferencesLog)
                << "Dropped" << name << stored << "of" << settings.fileName() << group << "; its default holds";
            continue;
        }
        property.write(this, value);
        // Only _migrate() asks for the names; the normal read passes null.
        if (taken) {
            taken->append(name);
        }
    }
    settings.endGroup();
    return held;
}

// The earlier file stays as it was: an older planner of the user's may still
// read it.
void PlannerPreferences::_migrate()
{
    if (_earlierFolder.isEmpty()) {
        return;
    }
    const QString path = QDir(_earlierFolder).filePath(_earlierFileName());
    if (!QFileInfo(path).isFile()) {
        return;
    }
    QSettings earlier(path, QSettings::IniFormat);
    QStringList taken;
    _take(earlier, earlierGroup, &taken);
    // Nothing usable was found, so nothing is written and the next start looks at the earlier file
    // again.
    if (taken.isEmpty()) {
        return;
    }
    QSettings settings;
    settings.beginGroup(_group());
    // _store() is not connected yet, so the values _take() accepted have to be saved here. Reading
    // them from the properties saves the checked, typed value and not the earlier file's text.
    // Once one is saved, the next start finds its group filled and leaves the earlier file alone.
    for (const QString& name : qAsConst(taken)) {
        settings.setValue(name, property(qPrintable(name)));
    }
    settings.endGroup();
    qCInfo(PlannerPreferencesLog) << "Took" << taken.size() << "preferences from" << path;
}

void PlannerPreferences::_store()
{
    // Tells which preference changed, so each one needs a change signal of its own; with a shared
    // signal only the first match would be written. It has a meaning only while a signal is
    // running this slot.
    const int signal = senderSignalIndex();
    for (const QMetaProperty& property : preferenceProperties(*this)) {
        if (property.notifySignalIndex() == signal) {
            {
                // Written as the object goes.
                QSettings settings;
                settings.beginGroup(_group());
                settings.setValue(QString::fromLatin1(property.name()), property.read(this));
            }
            // Sent after the inner block has closed, so the settings object is gone and its write
            // has been tried when listeners run.
            emit stored();
            return;
        }
    }
}
