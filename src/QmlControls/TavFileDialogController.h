#pragma once

#include <QObject>

// The file-system queries that QML file dialogs cannot make themselves.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class TavFileDialogController : public QObject
{
    Q_OBJECT

public:
    explicit TavFileDialogController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
