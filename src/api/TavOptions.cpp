#include "TavOptions.h"

TavOptions::TavOptions(QObject* parent)
    : QObject(parent)
{
}
