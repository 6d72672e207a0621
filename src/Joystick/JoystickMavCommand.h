#pragma once

#include <QList>
#include <QString>

#include <array>

class Vehicle;

// A MAVLink command a joystick button sends, as the user's command file
// describes it.
class JoystickMavCommand
{
public:
    static constexpr int paramCount = 7;

    // The command file in the folder of the settings file. Only this path is
    // read: a file planted in the working directory must not bind commands
    // such as a reboot to a button.
    static QString defaultFilePath();
    // The commands of the file in file order; entries that break the rules
    // are left out with a warning, and a file that cannot be read gives none.
    static QList<JoystickMavCommand> load(const QString& fileName);

    QString name() const { return _name; }
    int id() const { return _id; }
    bool showError() const { return _showError; }
    float param(int index) const { return _params.at(static_cast<size_t>(index)); }

    // To the vehicle's default component.
    void send(Vehicle* vehicle) const;

private:
    QString _name;
    int _id = 0;
    bool _showError = false;
    std::array<float, paramCount> _params{};
};
