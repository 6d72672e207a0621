/*
 * Holds just the constructor, which passes the parent to QObject.
 */
#include "APMFactMetaDataRaw.h"

APMFactMetaDataRaw::APMFactMetaDataRaw(QObject* parent)
    : QObject(parent)
{
}
