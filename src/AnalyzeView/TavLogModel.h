#pragma once

#include <QAbstractListModel>
#include <QList>

class TavLogEntry;

// The logs on the vehicle, one row per entry. The model owns its entries;
// QML only borrows them.
class TavLogModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr int logEntryRole = Qt::UserRole + 1;

    explicit TavLogModel(QObject* parent = nullptr);

    int count() const { return _entries.size(); }
    Q_INVOKABLE TavLogEntry* get(int index) const;

    void append(TavLogEntry* entry);
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<TavLogEntry*> _entries;
};
