#pragma once

#include "Fact.h"
#include "FactValueGrid.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

class FactGroup;
class Vehicle;

// One cell of the instrument value grid: a fact of the active vehicle (or
// of one of its fact groups) with a label or icon, whose colour, opacity or
// icon can follow the value's range. Follows the active vehicle, the
// offline-editing one standing in when none is active. GUI thread.
class InstrumentValueData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(FactValueGrid* factValueGrid MEMBER _factValueGrid CONSTANT)
    Q_PROPERTY(QStringList factGroupNames READ factGroupNames NOTIFY factGroupNamesChanged)
    Q_PROPERTY(QStringList factValueNames READ factValueNames NOTIFY factValueNamesChanged)
    Q_PROPERTY(QString factGroupName READ factGroupName NOTIFY factGroupNameChanged)
    Q_PROPERTY(QString factName READ factName NOTIFY factNameChanged)
    Q_PROPERTY(Fact* fact READ fact NOTIFY factChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(bool showUnits READ showUnits WRITE setShowUnits NOTIFY showUnitsChanged)
    Q_PROPERTY(QStringList rangeTypeNames READ rangeTypeNames CONSTANT)
    Q_PROPERTY(RangeType rangeType READ rangeType WRITE setRangeType NOTIFY rangeTypeChanged)
    Q_PROPERTY(QVariantList rangeValues READ rangeValues WRITE setRangeValues NOTIFY rangeValuesChanged)
    Q_PROPERTY(QVariantList rangeColors READ rangeColors WRITE setRangeColors NOTIFY rangeColorsChanged)
    Q_PROPERTY(QVariantList rangeIcons READ rangeIcons WRITE setRangeIcons NOTIFY rangeIconsChanged)
    Q_PROPERTY(QVariantList rangeOpacities READ rangeOpacities WRITE setRangeOpacities NOTIFY rangeOpacitiesChanged)
    Q_PROPERTY(QColor currentColor READ currentColor WRITE setCurrentColor NOTIFY currentColorChanged)
    Q_PROPERTY(double currentOpacity READ currentOpacity WRITE setCurrentOpacity NOTIFY currentOpacityChanged)
    Q_PROPERTY(QString currentIcon READ currentIcon WRITE setCurrentIcon NOTIFY currentIconChanged)

public:
    enum RangeType {
        NoRangeInfo = 0,
        ColorRange = 1,
        OpacityRange = 2,
        IconSelectRange = 3,
    };
    Q_ENUM(RangeType)

    // The group name that stands for the vehicle's own facts.
    static constexpr const char* vehicleFactGroupName = "Vehicle";

    InstrumentValueData(FactValueGrid* factValueGrid, QObject* parent);

    Q_INVOKABLE void setFact(const QString& factGroupName, const QString& factName);
    Q_INVOKABLE void clearFact();
    Q_INVOKABLE bool isValidColor(const QColor& color) const { return color.isValid(); }
    Q_INVOKABLE QColor invalidColor() const { return QColor(); }
    Q_INVOKABLE void addRangeValue();
    Q_INVOKABLE void removeRangeValue(int index);

    static QStringList rangeTypeNames();
    QStringList factGroupNames() const;
    QStringList factValueNames() const;
    QString factGroupName() const { return _factGroupName; }
    QString factName() const { return _factName; }
    Fact* fact() const { return _fact.data(); }
    QString text() const { return _text; }
    QString icon() const { return _icon; }
    bool showUnits() const { return _showUnits; }
    RangeType rangeType() const { return _rangeType; }
    QVariantList rangeValues() const { return _rangeValues; }
    QVariantList rangeColors() const { return _rangeColors; }
    QVariantList rangeIcons() const { return _rangeIcons; }
    QVariantList rangeOpacities() const { return _rangeOpacities; }
    QColor currentColor() const { return _currentColor; }
    double currentOpacity() const { return _currentOpacity; }
    QString currentIcon() const { return _currentIcon; }

    void setText(const QString& text);
    void setIcon(const QString& icon);
    void setShowUnits(bool showUnits);
    void setRangeType(RangeType rangeType);
    void setRangeValues(const QVariantList& rangeValues);
    void setRangeColors(const QVariantList& rangeColors);
    void setRangeIcons(const QVariantList& rangeIcons);
    void setRangeOpacities(const QVariantList& rangeOpacities);
    void setCurrentColor(const QColor& currentColor);
    void setCurrentOpacity(double currentOpacity);
    void setCurrentIcon(const QString& currentIcon);

signals:
    void factGroupNamesChanged();
    void factValueNamesChanged();
    void factGroupNameChanged(const QString& factGroupName);
    void factNameChanged(const QString& factName);
    void factChanged(Fact* fact);
    void textChanged(const QString& text);
    void iconChanged(const QString& icon);
    void showUnitsChanged(bool showUnits);
    void rangeTypeChanged(InstrumentValueData::RangeType rangeType);
    void rangeValuesChanged(const QVariantList& rangeValues);
    void rangeColorsChanged(const QVariantList& rangeColors);
    void rangeIconsChanged(const QVariantList& rangeIcons);
    void rangeOpacitiesChanged(const QVariantList& rangeOpacities);
    void currentColorChanged(const QColor& currentColor);
    void currentOpacityChanged(double currentOpacity);
    void currentIconChanged(const QString& currentIcon);

public slots:
    void _resetRangeInfo();
    void _updateRanges();
    void _activeVehicleChanged(Vehicle* activeVehicle);
    void _lookForMissingFact();

private:
    void _bind();
    // The group that factGroupName names: the vehicle itself or one of its
    // child groups; null when there is none.
    FactGroup* _factGroup() const;
    // The entry of the range type's list that a new threshold brings.
    QVariant _defaultRangeEntry() const;
    // The list of the range type; null without range information.
    QVariantList* _typeRangeList();
    void _emitRangeListsChanged();
    // The range index of the bound fact's value: the first threshold the
    // value does not exceed, the count of thresholds above them all.
    int _rangeIndex() const;

    FactValueGrid* const _factValueGrid;
    QPointer<Vehicle> _activeVehicle;
    QPointer<Fact> _fact;
    QString _factName;
    QString _factGroupName;
    QString _text;
    bool _showUnits = true;
    QString _icon;
    QColor _currentColor;
    double _currentOpacity = 1.0;
    QString _currentIcon;
    RangeType _rangeType = NoRangeInfo;
    QVariantList _rangeValues;
    QVariantList _rangeColors;
    QVariantList _rangeIcons;
    QVariantList _rangeOpacities;
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(InstrumentValueData*)
