#pragma once

#include <QList>
#include <QSignalSpy>
#include <QVariant>

#include <initializer_list>

class Vehicle;

// The results of the commands a test sends, as Vehicle::mavCommandResult
// gives them. The vehicle's own requests, such as a manager asking the
// autopilot for a message while the test runs, answer on the same signal
// whenever their answer comes, so a bare spy on it counts them too.
class CommandResults
{
public:
    CommandResults(Vehicle* vehicle, std::initializer_list<int> commands);

    QList<QList<QVariant>> all() const;
    int count() const { return all().count(); }
    QList<QVariant> first() const { return all().value(0); }
    QList<QVariant> last() const { return all().value(count() - 1); }

private:
    QSignalSpy _spy;
    QList<int> _commands;
};
