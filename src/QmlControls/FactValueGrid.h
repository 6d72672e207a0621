#pragma once

#include "QmlObjectListModel.h"

#include <QQuickItem>
#include <QString>
#include <QStringList>

class InstrumentValueData;
class QSettings;

// The instrument value grid: columns of equal length whose cells show fact
// values of the active vehicle. The whole layout lives in the settings file,
// one per vehicle class of the offline-editing vehicle, in the group
// "<settings group>-<vehicle class>": the user's layout, or the default
// layout the core plugin writes when the user has none. GUI thread.
class FactValueGrid : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int rowCount READ rowCount WRITE setRowCount NOTIFY rowCountChanged)
    Q_PROPERTY(QString userSettingsGroup READ userSettingsGroup WRITE setUserSettingsGroup
                   NOTIFY userSettingsGroupChanged)
    Q_PROPERTY(QString defaultSettingsGroup READ defaultSettingsGroup WRITE setDefaultSettingsGroup
                   NOTIFY defaultSettingsGroupChanged)
    Q_PROPERTY(QStringList iconNames READ iconNames CONSTANT)
    Q_PROPERTY(FontSize fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QStringList fontSizeNames READ fontSizeNames CONSTANT)

public:
    enum FontSize {
        DefaultFontSize = 0,
        SmallFontSize = 1,
        MediumFontSize = 2,
        LargeFontSize = 3,
    };
    Q_ENUM(FontSize)

    static constexpr int settingsVersion = 1;

    explicit FactValueGrid(QQuickItem* parent = nullptr);
    // The grid the core plugin writes a default layout with: every save
    // goes into the default group.
    explicit FactValueGrid(const QString& defaultSettingsGroup);

    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE QmlObjectListModel* appendColumn();
    Q_INVOKABLE void deleteLastColumn();
    Q_INVOKABLE void appendRow();
    Q_INVOKABLE void deleteLastRow();

    // The class of the offline-editing vehicle whose layout the grid holds.
    int vehicleClass() const { return _vehicleClass; }
    QmlObjectListModel* columns() const { return _columns; }
    int rowCount() const { return _rowCount; }
    QString userSettingsGroup() const { return _userSettingsGroup; }
    QString defaultSettingsGroup() const { return _defaultSettingsGroup; }
    // Every icon of the instrument value icons, sorted by name ignoring case.
    static QStringList iconNames() { return _iconNames; }
    FontSize fontSize() const { return _fontSize; }
    static QStringList fontSizeNames();

    void setColumns(QmlObjectListModel* columns);
    void setRowCount(int rowCount);
    void setUserSettingsGroup(const QString& userSettingsGroup);
    void setDefaultSettingsGroup(const QString& defaultSettingsGroup);
    void setFontSize(FontSize fontSize);

    // Loads the layout once QML has set the settings groups. Native users
    // (the subtitle writer) complete the grid the same way.
    void componentComplete() override;

signals:
    void userSettingsGroupChanged(const QString& userSettingsGroup);
    void defaultSettingsGroupChanged(const QString& defaultSettingsGroup);
    void fontSizeChanged(FactValueGrid::FontSize fontSize);
    void columnsChanged(QmlObjectListModel* columns);
    void rowCountChanged(int rowCount);

public slots:
    void _offlineVehicleTypeChanged();

private:
    static int _offlineVehicleClass();
    static QString _settingsGroupName(const QString& group, int vehicleClass);
    void _followOfflineVehicle();
    void _loadGridSettings();
    // Reads the version of the group settings is in; an unsupported one is
    // reported and the layout reset to the defaults, which reading then
    // goes on with.
    void _checkSettingsVersion(QSettings& settings, QString& readGroup);
    void _loadCell(QSettings& settings, InstrumentValueData* cell);
    void _saveGridSettings();
    void _saveCell(QSettings& settings, const InstrumentValueData* cell) const;
    InstrumentValueData* _createCell(QmlObjectListModel* column);

    static QStringList _iconNames;

    int _vehicleClass = 0;
    QString _defaultSettingsGroup;
    QString _userSettingsGroup;
    FontSize _fontSize = DefaultFontSize;
    bool _loading = false;
    QmlObjectListModel* _columns = nullptr;
    int _rowCount = 0;
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(FactValueGrid*)
