// The mission's jumps and the items they jump to.

#include "MissionController.h"

#include "MissionItem.h"
#include "SimpleMissionItem.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(MissionControllerLog)

void MissionController::_addJump(SimpleMissionItem* jump, bool bindNow)
{
    const auto known = _jumpTargetOf.constFind(jump);
    if (known != _jumpTargetOf.constEnd()) {
        if (known.value()->jump) {
            return;
        }
        // A jump deleted without being removed left its address to this one.
        _dropJump(jump);
    }
    JumpTarget target;
    target.jump = jump;
    target.numberSet = connect(jump->missionItem().param1Fact(), &Fact::rawValueChanged, this,
                               [this, jump] { _jumpNumberSet(jump); });
    const auto added = _jumpTargets.insert(_jumpTargets.end(), target);
    _jumpTargetOf.insert(jump, added);
    if (bindNow) {
        _bindJumpTarget(*added);
    }
}

void MissionController::_dropJump(const QObject* jump)
{
    const auto found = _jumpTargetOf.find(jump);
    if (found == _jumpTargetOf.end()) {
        return;
    }
    const auto target = found.value();
    _jumpTargetOf.erase(found);
    disconnect(target->numberSet);
    _setJumpItem(*target, nullptr);
    _jumpTargets.erase(target);
}

void MissionController::_forgetJumps()
{
    for (const JumpTarget& target : _jumpTargets) {
        disconnect(target.numberSet);
    }
    _jumpTargets.clear();
    _jumpTargetOf.clear();
    _jumpsByItem.clear();
}

// The number names the item as the mission stands now: the numbers the
// user, a file or the vehicle gave are those of that moment.
void MissionController::_bindJumpTarget(JumpTarget& target)
{
    _setJumpItem(target, nullptr);
    target.offset = 0;
    target.held = false;
    const std::optional<int> number = MissionItem::integerParam(target.jump->missionItem().param1());
    const int index = number ? _indexHoldingSequenceNumber(*number) : -1;
    if (index < 0) {
        return;
    }
    _setJumpItem(target, qobject_cast<VisualMissionItem*>(_visualItems->get(index)));
    target.offset = *number - target.item->sequenceNumber();
    target.held = true;
}

void MissionController::_jumpNumberSet(SimpleMissionItem* jump)
{
    if (_writingJumpNumbers) {
        return;
    }
    const auto found = _jumpTargetOf.constFind(jump);
    if (found != _jumpTargetOf.constEnd()) {
        _bindJumpTarget(*found.value());
    }
}

void MissionController::_setJumpItem(JumpTarget& target, VisualMissionItem* item)
{
    if (target.listedUnder) {
        const auto listed = _jumpsByItem.find(target.listedUnder);
        if (listed != _jumpsByItem.end()) {
            listed->remove(&target);
            if (listed->isEmpty()) {
                _jumpsByItem.erase(listed);
            }
        }
    }
    target.item = item;
    target.listedUnder = item;
    if (item) {
        _jumpsByItem[item].insert(&target);
    }
}

void MissionController::_jumpItemRemoved(const QObject* removed)
{
    _dropJump(removed);
    for (JumpTarget* target : _jumpsByItem.take(removed)) {
        target->item = nullptr;
        target->listedUnder = nullptr;
    }
}

// Run after every renumbering, whatever caused it: an insert, a removal, a
// pattern that laid itself out again. A jump whose item went has no number
// to jump to: it is left without one (and is not ready) rather than take
// the number's new holder, until it is given a number again.
void MissionController::_followJumpTargets()
{
    if (_jumpTargets.empty()) {
        return;
    }
    const int lastNumber =
        qobject_cast<VisualMissionItem*>(_visualItems->get(_visualItems->count() - 1))->lastSequenceNumber();
    for (JumpTarget& target : _jumpTargets) {
        if (!target.jump) {
            continue;
        }
        if (target.item) {
            _followJumpPlace(target);
        } else if (target.held) {
            target.held = false;
            qCWarning(MissionControllerLog) << "The item jump" << target.jump->sequenceNumber()
                                            << "jumps to was removed; the jump has no target until it is given one";
            _writeJumpNumber(target.jump, std::nullopt);
        } else {
            const std::optional<int> number = MissionItem::integerParam(target.jump->missionItem().param1());
            if (number && *number >= 0 && *number <= lastNumber) {
                _bindJumpTarget(target);
            }
        }
    }
}

// An item that holds fewer commands than it did (a pattern laid out shorter
// or emptied, a section turned off) may no longer reach the place jumped to,
// whose number then names a later item: the jump is left without a number
// while the place is gone, and takes it again when the item reaches it. The
// start of an empty pattern is the item after it, which is where the
// vehicle would go from there.
void MissionController::_followJumpPlace(const JumpTarget& target)
{
    const int number = target.item->sequenceNumber() + target.offset;
    if (target.offset == 0 || number <= target.item->lastSequenceNumber()) {
        _writeJumpNumber(target.jump, number);
        return;
    }
    if (!std::isnan(target.jump->missionItem().param1())) {
        qCWarning(MissionControllerLog) << "The item jump" << target.jump->sequenceNumber()
                                        << "jumps into no longer holds the command jumped to; the jump has no target"
                                        << "until the item holds it again or the jump is given one";
    }
    _writeJumpNumber(target.jump, std::nullopt);
}

void MissionController::_writeJumpNumber(SimpleMissionItem* jump, std::optional<int> number)
{
    const double current = jump->missionItem().param1();
    if (number ? MissionItem::integerParam(current) == number : std::isnan(current)) {
        return;
    }
    _writingJumpNumbers = true;
    jump->missionItem().setParam1(number ? double(*number) : std::numeric_limits<double>::quiet_NaN());
    _writingJumpNumbers = false;
}
