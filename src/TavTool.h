#pragma once

#include <QObject>

class TavApplication;
class TavToolbox;

// Base of every long-lived tool. Tools are built knowing only the
// application; other tools may be looked up only from setToolbox on.
class TavTool : public QObject
{
    Q_OBJECT

public:
    TavTool(TavApplication* app, TavToolbox* toolbox);

    virtual void setToolbox(TavToolbox* toolbox);

protected:
    TavApplication* _app = nullptr;
    TavToolbox* _toolbox = nullptr;
};
