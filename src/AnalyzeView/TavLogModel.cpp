/*
 * Offers log entries to QML as a list with a single role that yields the entry object itself.
 * Changes inside an entry reach views through its own signals, so the model reports only added and
 * removed rows.
 */
#include "TavLogModel.h"

#include "TavLogEntry.h"

#include <QQmlEngine>

TavLogModel::TavLogModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

TavLogEntry* TavLogModel::get(int index) const
{
    if (index < 0 || index >= _entries.size()) return nullptr;
    return _entries.at(index);
}

void TavLogModel::append(TavLogEntry* entry)
{
    entry->setParent(this);
    // Keeps the QML engine from garbage-collecting an entry that get() has handed to a script.
    QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
    beginInsertRows(QModelIndex(), _entries.size(), _entries.size());
    _entries.append(entry);
    endInsertRows();
    emit countChanged();
}

void TavLogModel::clear()
{
    if (_entries.isEmpty()) return;
    beginRemoveRows(QModelIndex(), 0, _entries.size() - 1);
    const QList<TavLogEntry*> entries = _entries;
    _entries.clear();
    endRemoveRows();
    // Deletion waits for the event loop, so delegates still using an entry can let go first.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) (*entry)->deleteLater();
    emit countChanged();
}

int TavLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : _entries.size();
}

QVariant TavLogModel::data(const QModelIndex& index, int role) const
{
    if (role != logEntryRole || !index.isValid() || index.row() >= _entries.size()) return QVariant();
    return QVariant::fromValue(_entries.at(index.row()));
}

QHash<int, QByteArray> TavLogModel::roleNames() const
{
    return {{logEntryRole, "logEntry"}};
}
