/*
 * Passes the parent to QObject and stores the options pointer.
 */
#include "TavFlyViewOptions.h"

TavFlyViewOptions::TavFlyViewOptions(TavOptions* options, QObject* parent)
    : QObject(parent)
    , _options(options)
{
}
