/*
 * Keeps the state of one strip button as properties that QML reads, writes and binds to. A write
 * goes through a setter to _set, which compares, stores and then emits the property's change
 * signal, and the bindings read the value back through the getter. The panel component takes a
 * path of its own and is announced on each write. The triggered signal changes no state here; it
 * only passes the press on to whoever is connected.
 */
#pragma once

#include <QObject>
#include <QString>

class QQmlComponent;

// One button of a vertical tool strip: its text, icons, check state and an
// optional drop-down panel. The strip's QML draws it and emits triggered.
// GUI thread.
class ToolStripAction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool checkable READ checkable WRITE setCheckable NOTIFY checkableChanged)
    Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
    Q_PROPERTY(bool showAlternateIcon READ showAlternateIcon WRITE setShowAlternateIcon
                   NOTIFY showAlternateIconChanged)
    Q_PROPERTY(bool biColorIcon READ biColorIcon WRITE setBiColorIcon NOTIFY biColorIconChanged)
    Q_PROPERTY(bool fullColorIcon READ fullColorIcon WRITE setFullColorIcon NOTIFY fullColorIconChanged)
    Q_PROPERTY(bool nonExclusive READ nonExclusive WRITE setNonExclusive NOTIFY nonExclusiveChanged)
    Q_PROPERTY(int toolStripIndex READ toolStripIndex WRITE setToolStripIndex NOTIFY toolStripIndexChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString iconSource READ iconSource WRITE setIconSource NOTIFY iconSourceChanged)
    Q_PROPERTY(QString alternateIconSource READ alternateIconSource WRITE setAlternateIconSource
                   NOTIFY alternateIconSourceChanged)
    Q_PROPERTY(QQmlComponent* dropPanelComponent READ dropPanelComponent WRITE setDropPanelComponent
                   NOTIFY dropPanelComponentChanged)

public:
    explicit ToolStripAction(QObject* parent = nullptr);

    bool enabled() const { return _enabled; }
    bool visible() const { return _visible; }
    bool checkable() const { return _checkable; }
    bool checked() const { return _checked; }
    bool showAlternateIcon() const { return _showAlternateIcon; }
    bool biColorIcon() const { return _biColorIcon; }
    bool fullColorIcon() const { return _fullColorIcon; }
    bool nonExclusive() const { return _nonExclusive; }
    int toolStripIndex() const { return _toolStripIndex; }
    QString text() const { return _text; }
    QString iconSource() const { return _iconSource; }
    QString alternateIconSource() const { return _alternateIconSource; }
    QQmlComponent* dropPanelComponent() const { return _dropPanelComponent; }

    // Writing the value a property already has emits nothing, so two properties bound to each
    // other settle after one round.
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void setCheckable(bool checkable);
    void setChecked(bool checked);
    void setShowAlternateIcon(bool showAlternateIcon);
    void setBiColorIcon(bool biColorIcon);
    void setFullColorIcon(bool fullColorIcon);
    void setNonExclusive(bool nonExclusive);
    void setToolStripIndex(int toolStripIndex);
    void setText(const QString& text);
    void setIconSource(const QString& iconSource);
    void setAlternateIconSource(const QString& alternateIconSource);
    // Always announced: the strip reopens its panel on every assignment.
    void setDropPanelComponent(QQmlComponent* dropPanelComponent);

signals:
    // The signals that go through _set carry the stored value, so a slot need not read the
    // property back.
    void enabledChanged(bool enabled);
    void visibleChanged(bool visible);
    void checkableChanged(bool checkable);
    void checkedChanged(bool checked);
    void showAlternateIconChanged(bool showAlternateIcon);
    void biColorIconChanged(bool biColorIcon);
    void fullColorIconChanged(bool fullColorIcon);
    void nonExclusiveChanged(bool nonExclusive);
    void toolStripIndexChanged(int toolStripIndex);
    void textChanged(const QString& text);
    void iconSourceChanged(const QString& iconSource);
    void alternateIconSourceChanged(const QString& alternateIconSource);
    // Carries no value, unlike the signals above; a handler reads the component from the property.
    void dropPanelComponentChanged();
    // Emitted by the strip's QML when the button is pressed.
    void triggered(QObject* source);

private:
    // Stores and announces a value that differs from the member's.
    template<typename Value, typename Signal>
    void _set(Value& member, const Value& value, Signal changed)
    {
        // With _toolStripIndex at -1, setting 2 stores 2 and emits once; setting 2 again returns
        // here.
        if (value == member) {
            return;
        }
        // Stored before the signal goes out: a handler that calls the getter sees the new value,
        // and one that sets the same value again ends at the comparison instead of recursing.
        member = value;
        // The signal is a pointer to member, so one template serves every property type. The
        // QString signals receive a reference to the member itself.
        emit(this->*changed)(member);
    }

    // These initial values count as already set: writing true to enabled on a new action emits
    // nothing.
    bool _enabled = true;
    bool _visible = true;
    bool _checkable = false;
    bool _checked = false;
    bool _showAlternateIcon = false;
    bool _biColorIcon = false;
    bool _fullColorIcon = false;
    bool _nonExclusive = false;
    // Lies below every valid position, so assigning 0, the first one, still counts as a change.
    int _toolStripIndex = -1;
    QString _text;
    QString _iconSource;
    QString _alternateIconSource;
    // A plain pointer that this class does not delete; null means the button has no panel.
    QQmlComponent* _dropPanelComponent = nullptr;
};
