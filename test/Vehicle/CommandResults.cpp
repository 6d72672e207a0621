/*
 * Records every mavCommandResult from construction on and filters at each all() call, keeping in
 * arrival order those whose third argument is a listed command.
 */
#include "CommandResults.h"

#include "Vehicle.h"

CommandResults::CommandResults(Vehicle* vehicle, std::initializer_list<int> commands)
    : _spy(vehicle, &Vehicle::mavCommandResult)
    , _commands(commands)
{
}

QList<QList<QVariant>> CommandResults::all() const
{
    QList<QList<QVariant>> results;
    for (const QList<QVariant>& result : _spy) {
        if (_commands.contains(result.at(2).toInt())) {
            results.append(result);
        }
    }
    return results;
}
