/*
 * Holds the setters through which QML changes a tool strip button. All but the last pass their
 * member, the new value and the matching change signal to _set in the header, which drops a value
 * equal to the stored one. An assignment that changes nothing therefore wakes no binding, and a
 * new property of this kind needs only its member and its signal named here.
 */
#include "ToolStripAction.h"

ToolStripAction::ToolStripAction(QObject* parent)
    : QObject(parent)
{
}

void ToolStripAction::setEnabled(bool enabled)
{
    _set(_enabled, enabled, &ToolStripAction::enabledChanged);
}

void ToolStripAction::setVisible(bool visible)
{
    _set(_visible, visible, &ToolStripAction::visibleChanged);
}

void ToolStripAction::setCheckable(bool checkable)
{
    _set(_checkable, checkable, &ToolStripAction::checkableChanged);
}

void ToolStripAction::setChecked(bool checked)
{
    _set(_checked, checked, &ToolStripAction::checkedChanged);
}

void ToolStripAction::setShowAlternateIcon(bool showAlternateIcon)
{
    _set(_showAlternateIcon, showAlternateIcon, &ToolStripAction::showAlternateIconChanged);
}

void ToolStripAction::setBiColorIcon(bool biColorIcon)
{
    _set(_biColorIcon, biColorIcon, &ToolStripAction::biColorIconChanged);
}

void ToolStripAction::setFullColorIcon(bool fullColorIcon)
{
    _set(_fullColorIcon, fullColorIcon, &ToolStripAction::fullColorIconChanged);
}

void ToolStripAction::setNonExclusive(bool nonExclusive)
{
    _set(_nonExclusive, nonExclusive, &ToolStripAction::nonExclusiveChanged);
}

void ToolStripAction::setToolStripIndex(int toolStripIndex)
{
    _set(_toolStripIndex, toolStripIndex, &ToolStripAction::toolStripIndexChanged);
}

void ToolStripAction::setText(const QString& text)
{
    _set(_text, text, &ToolStripAction::textChanged);
}

void ToolStripAction::setIconSource(const QString& iconSource)
{
    _set(_iconSource, iconSource, &ToolStripAction::iconSourceChanged);
}

void ToolStripAction::setAlternateIconSource(const QString& alternateIconSource)
{
    _set(_alternateIconSource, alternateIconSource, &ToolStripAction::alternateIconSourceChanged);
}

void ToolStripAction::setDropPanelComponent(QQmlComponent* dropPanelComponent)
{
    // Goes around _set, whose comparison would swallow a second assignment of the same component.
    // The pointer is stored before the signal, so a handler that reads the property gets the new
    // component.
    _dropPanelComponent = dropPanelComponent;
    emit dropPanelComponentChanged();
}
