/*
 * Keeps a flat list of QObject pointers and tells views and QML of its changes. insert() and
 * removeAt() connect or release an object's dirty signal, announce the rows and mark the list
 * dirty, while clear() and replaceList() change the content as a model reset. The dirty flag rises
 * with those changes and with the objects' own signals, and falls only through setDirty(false).
 * clear() and replaceList() also look at the flag that beginReset() and endReset() keep, and open
 * no reset of their own while it is set.
 */
#include "QmlObjectListModel.h"

#include <QDebug>
#include <QMetaMethod>
#include <QQmlEngine>

namespace {

// Qt looks signals up by normalized signature, so this stays without spaces or an argument name.
// An object whose dirtyChanged carries no bool is not followed.
const char* const dirtyChangedSignature = "dirtyChanged(bool)";

// Asked at run time, so the listed objects need no common type beyond QObject.
bool hasDirtySignal(const QObject* object)
{
    return object->metaObject()->indexOfSignal(dirtyChangedSignature) != -1;
}

// The sender's class is not known at compile time, so both ends of the connection are given as
// QMetaMethod.
QMetaMethod childDirtyChangedSlot(const QObject* model)
{
    const QMetaObject* metaObject = model->metaObject();
    return metaObject->method(metaObject->indexOfSlot("_childDirtyChanged(bool)"));
}

QMetaMethod dirtySignalOf(const QObject* object)
{
    const QMetaObject* metaObject = object->metaObject();
    return metaObject->method(metaObject->indexOfSignal(dirtyChangedSignature));
}

} // namespace

QmlObjectListModel::QmlObjectListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QObject* QmlObjectListModel::get(int index)
{
    if (index < 0 || index >= _objects.count()) {
        return nullptr;
    }
    return _objects[index];
}

int QmlObjectListModel::rowCount(const QModelIndex& /*parent*/) const
{
    return _objects.count();
}

QVariant QmlObjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _objects.count()) {
        return QVariant();
    }
    QObject* object = _objects[index.row()];
    if (role == ObjectRole) {
        return QVariant::fromValue(object);
    }
    if (role == TextRole) {
        // A null entry still has a row, with an empty text.
        return object ? QVariant::fromValue(object->objectName()) : QVariant(QString());
    }
    return QVariant();
}

bool QmlObjectListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= _objects.count() || role != ObjectRole) {
        return false;
    }
    // A value that holds no QObject pointer stores null here.
    _objects.replace(index.row(), value.value<QObject*>());
    emit dataChanged(index, index);
    return true;
}

bool QmlObjectListModel::insertRows(int position, int rows, const QModelIndex& /*parent*/)
{
    if (position < 0 || position > _objects.count() + 1) {
        qWarning() << "Invalid position position:count" << position << _objects.count();
    }
    beginInsertRows(QModelIndex(), position, position + rows - 1);
    endInsertRows();
    emit countChanged(count());
    return true;
}

bool QmlObjectListModel::removeRows(int position, int rows, const QModelIndex& /*parent*/)
{
    if (position < 0 || position >= _objects.count()) {
        qWarning() << "Invalid position position:count" << position << _objects.count();
    } else if (position + rows > _objects.count()) {
        qWarning() << "Invalid rows position:rows:count" << position << rows << _objects.count();
    }
    // The last row is inclusive: 2 rows from position 1 are rows 1 to 2.
    beginRemoveRows(QModelIndex(), position, position + rows - 1);
    for (int row = 0; row < rows; ++row) {
        if (position >= 0 && position < _objects.count()) {
            // Later objects move up, so the same position is removed each time: 2 rows from 1 in
            // A, B, C, D take B and then C.
            _objects.removeAt(position);
        }
    }
    endRemoveRows();
    emit countChanged(count());
    return true;
}

QHash<int, QByteArray> QmlObjectListModel::roleNames() const
{
    return {{ObjectRole, "object"}, {TextRole, "text"}};
}

// The object must not be null, as its meta-object is read; the insert() of a single object tests
// for that before the call.
void QmlObjectListModel::_adopt(QObject* object)
{
    // QML must never collect an object it received from a list.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    if (hasDirtySignal(object)) {
        connect(object, dirtySignalOf(object), this, childDirtyChangedSlot(this));
    }
}

// Signals only the turn from clean to dirty, so ten insertions into a clean list signal it once.
void QmlObjectListModel::_markDirty()
{
    if (!_dirty) {
        _dirty = true;
        emit dirtyChanged(_dirty);
    }
}

void QmlObjectListModel::insert(int index, QObject* object)
{
    if (index < 0 || index > _objects.count()) {
        qWarning() << "Invalid index index:count" << index << _objects.count();
        // With 3 objects, 7 becomes 3 and -2 becomes 0, so the object is still added, at the
        // nearer end.
        index = qBound(0, index, _objects.count());
    }
    if (object) {
        _adopt(object);
    }
    _objects.insert(index, object);
    insertRows(index, 1);
    _markDirty();
}

void QmlObjectListModel::insert(int index, const QList<QObject*>& objects)
{
    if (index < 0 || index > _objects.count()) {
        qWarning() << "Invalid index index:count" << index << _objects.count();
        index = qBound(0, index, _objects.count());
    }
    int position = index;
    for (QObject* object : objects) {
        _adopt(object);
        // Advancing the position keeps the given order: X, Y at 1 in A, B gives A, X, Y, B. The
        // index itself stays at the first new row for insertRows().
        _objects.insert(position++, object);
    }
    insertRows(index, objects.count());
    _markDirty();
}

QObject* QmlObjectListModel::removeAt(int index)
{
    if (index < 0 || index >= _objects.count()) {
        qWarning() << "Invalid index index:count" << index << _objects.count();
        return nullptr;
    }
    QObject* object = _objects[index];
    // Without this, an object that has left the list could still turn it dirty.
    if (object && hasDirtySignal(object)) {
        disconnect(object, dirtySignalOf(object), this, childDirtyChangedSlot(this));
    }
    removeRows(index, 1);
    _markDirty();
    return object;
}

QObject* QmlObjectListModel::removeOne(const QObject* object)
{
    const int index = indexOf(object);
    return index == -1 ? nullptr : removeAt(index);
}

void QmlObjectListModel::clear()
{
    // Between beginReset() and endReset() the reset already open covers this change.
    if (!_externalReset) {
        beginResetModel();
    }
    _objects.clear();
    if (!_externalReset) {
        endResetModel();
        emit countChanged(0);
    }
}

void QmlObjectListModel::deleteAllAndClear()
{
    beginResetModel();
    for (QObject* object : qAsConst(_objects)) {
        if (object) {
            // Deletion waits for the event loop, so the objects still exist while views take in
            // the reset.
            object->deleteLater();
        }
    }
    clear();
    endResetModel();
}

QList<QObject*> QmlObjectListModel::replaceList(const QList<QObject*>& newList)
{
    // Kept for the caller, who gets the former objects back undeleted.
    QList<QObject*> oldList = _objects;
    if (!_externalReset) {
        beginResetModel();
    }
    _objects = newList;
    if (!_externalReset) {
        endResetModel();
        emit countChanged(count());
    }
    return oldList;
}

void QmlObjectListModel::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    // Lowered before the loop: the objects' dirtyChanged(false) signals come back through
    // _childDirtyChanged() meanwhile, and would announce true again if the list still counted as
    // dirty.
    _dirty = dirty;
    if (!dirty) {
        for (QObject* object : qAsConst(_objects)) {
            // Without this test, setProperty() would add a dynamic property to an object that
            // declares no dirty.
            if (object && object->property("dirty").isValid()) {
                object->setProperty("dirty", false);
            }
        }
    }
    emit dirtyChanged(_dirty);
}

void QmlObjectListModel::_childDirtyChanged(bool dirty)
{
    // One object turning clean does not clean the list, since others may still be dirty: true with
    // an incoming false stays true.
    _dirty = _dirty || dirty;
    emit dirtyChanged(_dirty);
}

void QmlObjectListModel::beginReset()
{
    // Views and proxies break on unbalanced resets: a second begin opens no
    // second reset, and an end without a begin closes none.
    if (_externalReset) {
        qWarning() << "QmlObjectListModel::beginReset already set";
        return;
    }
    _externalReset = true;
    beginResetModel();
}

void QmlObjectListModel::endReset()
{
    if (!_externalReset) {
        qWarning() << "QmlObjectListModel::endReset begin not set";
        return;
    }
    // Cleared before the reset ends, so a handler of the reset signal that calls replaceList()
    // gets a reset of its own.
    _externalReset = false;
    endResetModel();
}
