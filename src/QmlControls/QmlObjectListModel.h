/*
 * Declares a Qt list model whose rows are QObject pointers, offered to QML under an object role
 * and a text role. C++ callers add, take out and swap objects through its methods, which also send
 * the model's signals. Dirty state travels up from the objects through a private slot, and
 * setDirty(false) passes the clean state back down.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>

// The list of native objects shown to QML. It never owns what it lists,
// except when told to delete everything, and gathers its objects' dirty
// state into its own.
class QmlObjectListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)

public:
    explicit QmlObjectListModel(QObject* parent = nullptr);

    // Standard roles such as Qt::DisplayRole lie below these two, and data() answers them with an
    // invalid value.
    static constexpr int ObjectRole = Qt::UserRole;
    static constexpr int TextRole = Qt::UserRole + 1;

    Q_INVOKABLE QObject* get(int index);

    int count() const { return _objects.count(); }
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty);

    // Null has two meanings here: the index is out of range, or the object there is not a T.
    template <class T>
    T* value(int index) const
    {
        return index >= 0 && index < _objects.count() ? qobject_cast<T*>(_objects[index]) : nullptr;
    }

    void append(QObject* object) { insert(_objects.count(), object); }
    void append(const QList<QObject*>& objects) { insert(_objects.count(), objects); }
    void insert(int index, QObject* object);
    void insert(int index, const QList<QObject*>& objects);
    QObject* removeAt(int index);
    QObject* removeOne(const QObject* object);
    void clear();
    void deleteAllAndClear();
    QList<QObject*> replaceList(const QList<QObject*>& newList);

    const QList<QObject*>& objects() const { return _objects; }
    // The cast only fits the list's element type; the object is compared by address and not
    // changed.
    int indexOf(const QObject* object) const { return _objects.indexOf(const_cast<QObject*>(object)); }
    bool contains(const QObject* object) const { return indexOf(object) != -1; }

    // Brackets a series of changes into one model reset.
    void beginReset();
    void endReset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int position, int rows, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int position, int rows, const QModelIndex& parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged(int count);
    void dirtyChanged(bool dirtyChanged);

private slots:
    void _childDirtyChanged(bool dirty);

private:
    void _adopt(QObject* object);
    void _markDirty();

    QList<QObject*> _objects;
    bool _dirty = false;
    // True from beginReset() to endReset().
    bool _externalReset = false;
};
