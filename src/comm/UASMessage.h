#pragma once

#include <QMetaType>
#include <QString>

// One text message of a vehicle as the message lists show it.
class UASMessage
{
public:
    UASMessage(int componentId, int severity, const QString& text, const QString& formattedText);

    int componentId() const { return _componentId; }
    int severity() const { return _severity; }
    QString text() const { return _text; }
    // The HTML line of the message lists.
    QString formattedText() const { return _formattedText; }
    // MAV_SEVERITY_EMERGENCY to MAV_SEVERITY_ERROR.
    bool severityIsError() const;

private:
    int _componentId = 0;
    int _severity = 0;
    QString _text;
    QString _formattedText;
};

Q_DECLARE_METATYPE(UASMessage*)
