#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for as long as
// the object lives, so a test never reads or writes the user's real settings.
class TempHome
{
public:
    // What destruction does to the variables: put them back, or leave them
    // for a process that ends with the object.
    enum class OnDestruction { Restore, Keep };

    explicit TempHome(OnDestruction onDestruction = OnDestruction::Restore);
    ~TempHome();

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }

private:
    struct SavedVariable {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };

    QTemporaryDir _dir;
    QList<SavedVariable> _saved;
    OnDestruction _onDestruction;
};
