/*
 * Stores a message's fields as given and derives the error test from its severity.
 */
#include "UASMessage.h"

#include "MAVLinkLib.h"

UASMessage::UASMessage(int componentId, int severity, const QString& text, const QString& formattedText)
    : _componentId(componentId)
    , _severity(severity)
    , _text(text)
    , _formattedText(formattedText)
{
}

bool UASMessage::severityIsError() const
{
    // Lower is graver: 3 (error) passes, 4 (warning) and negative values do not.
    return _severity >= MAV_SEVERITY_EMERGENCY && _severity <= MAV_SEVERITY_ERROR;
}
