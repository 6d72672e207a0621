#pragma once

#include <QObject>

// Edits a coordinate in geographic, UTM, MGRS or vehicle-relative form.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class EditPositionDialogController : public QObject
{
    Q_OBJECT

public:
    explicit EditPositionDialogController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
