#pragma once

// The project's MAVLink library: the ardupilotmega dialect with the
// development set, under the names of the MAVLink C library API.

#include "MAVLinkTypes.h"
#include "MAVLinkChannels.h"
#include "MAVLinkConversions.h"
#include "MAVLinkFraming.h"
#include "MAVLinkMessageInfo.h"
#include "MAVLinkMessages.h"
#include "MAVLinkParser.h"
#include "MAVLinkSigning.h"

#ifdef QT_CORE_LIB
#include <QMetaType>
// Declared here, once, so that messages travel through queued signals and QVariant.
Q_DECLARE_METATYPE(mavlink_message_t)
#endif
