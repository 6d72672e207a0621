#pragma once

#include "Fact.h"

#include <QString>
#include <QVariant>

class QSettings;

// A fact that persists itself: it reads its value from the settings file
// when it is created and writes every change back at once.
class SettingsFact : public Fact
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible CONSTANT)

public:
    // An empty section is the root of the settings file.
    SettingsFact(const QString& settingsSection, FactMetaData* metaData, QObject* parent);

    QString settingsSection() const { return _settingsSection; }
    bool visible() const { return _visible; }
    // For the groups that show a setting whatever the core plugin decided.
    void setVisible(bool visible) { _visible = visible; }

public slots:
    void _rawValueChanged(const QVariant& value);

private:
    QVariant _storedValue(const QSettings& settings) const;
    // Empty when the stored value is usable; typedValue gets the converted value.
    QString _storedValueFault(const QVariant& stored, QVariant& typedValue) const;

    QString _settingsSection;
    bool _visible = true;
};
