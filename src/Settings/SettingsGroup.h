#pragma once

#include "Fact.h"
#include "FactMetaData.h"
#include "SettingsFact.h"

#include <QMap>
#include <QObject>
#include <QQmlEngine>
#include <QString>

// Declares one setting of a group: its constant QML property, the accessor
// that creates the fact on the first request, and the pointer that keeps
// it. The accessor of TAV_SETTING_FACT is generic; a group that does more on
// first use declares the setting with TAV_CUSTOM_SETTING_FACT and writes the
// accessor itself.
#define TAV_CUSTOM_SETTING_FACT(NAME)         \
public:                                       \
    Q_PROPERTY(Fact* NAME READ NAME CONSTANT) \
    Fact* NAME();                             \
                                              \
private:                                      \
    SettingsFact* _##NAME##Fact = nullptr;

#define TAV_SETTING_FACT(NAME)                                                   \
public:                                                                          \
    Q_PROPERTY(Fact* NAME READ NAME CONSTANT)                                    \
    Fact* NAME() { return _settingsFact(_##NAME##Fact, QStringLiteral(#NAME)); } \
                                                                                 \
private:                                                                         \
    SettingsFact* _##NAME##Fact = nullptr;

// Base of every settings group: loads the metadata of the group's settings
// from ":/json/<name>.SettingsGroup.json" and creates a setting's fact on
// its first request.
class SettingsGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    // An empty settings section is the root of the settings file.
    SettingsGroup(const QString& name, const QString& settingsSection, QObject* parent);

    virtual bool visible() const { return _visible; }
    virtual void setVisible(bool visible);

    QString name() const { return _name; }
    QString settingsSection() const { return _settingsSection; }

    static constexpr const char* qmlModule = "Tavrion.SettingsManager";

signals:
    void visibleChanged();

protected:
    // A name the metadata lacks is a programming error: the program ends.
    SettingsFact* _createSettingsFact(const QString& factName);
    // Creates the fact into slot on the first call, then hands it out.
    SettingsFact* _settingsFact(SettingsFact*& slot, const QString& factName);

    template <typename Group>
    static void _registerQmlType(const char* qmlName)
    {
        qmlRegisterUncreatableType<Group>(qmlModule, 1, 0, qmlName, QStringLiteral("Reference only"));
    }

    QMap<QString, FactMetaData*> _nameToMetaDataMap;

private:
    QString _jsonResource() const;

    bool _visible = true;
    QString _name;
    QString _settingsSection;
};
