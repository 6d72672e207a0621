/*
 * Stores the master controller and hands the parent to QObject.
 */
#include "Section.h"

Section::Section(PlanMasterController* masterController, QObject* parent)
    : QObject(parent)
    , _masterController(masterController)
{
}
