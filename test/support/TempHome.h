#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder, so a test never
// reads or writes the user's real settings.
class TempHome
{
public:
    // Whose HOME the folder is. getenv on another thread is not safe against
    // a write to the environment: once a process runs threads, a test gives
    // the folder to the programs it starts instead of changing its own.
    enum class Scope {
        // This process's, for as long as the object lives.
        Object,
        // This process's until it ends: nothing is put back.
        Process,
        // Only the children started with childEnvironment()'s environment.
        Children,
    };

    explicit TempHome(Scope scope = Scope::Object);
    ~TempHome();

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }
    // This process's environment with the folder as HOME.
    QProcessEnvironment childEnvironment() const;

private:
    struct SavedVariable {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    struct Variable {
        const char* name;
        QString value;
    };

    QList<Variable> _variables() const;

    QTemporaryDir _dir;
    QList<SavedVariable> _saved;
    Scope _scope;
};
