#pragma once

#include <QAbstractListModel>
#include <QHash>

class Fact;

// The values a slider steps through around a fact's value: up to 100 rows
// below and above it, one increment apart, each at the fact's precision.
// The rows stay as built until the next resetInitialValue. GUI thread.
class FactValueSliderListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(double initialValueAtPrecision READ initialValueAtPrecision NOTIFY initialValueAtPrecisionChanged)

public:
    explicit FactValueSliderListModel(Fact& fact);

    static constexpr int maxValuesEachSide = 100;
    static constexpr int valueRole = Qt::UserRole;
    static constexpr int valueIndexRole = Qt::UserRole + 1;

    // Rebuilds the rows around the fact's current value; returns its row.
    Q_INVOKABLE int resetInitialValue();
    Q_INVOKABLE double valueAtModelIndex(int index);
    Q_INVOKABLE int valueIndexAtModelIndex(int index);

    double initialValueAtPrecision() const { return _initialValueAtPrecision; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void initialValueAtPrecisionChanged();

private:
    double _valueAtPrecision(double value) const;
    int _valuesWithin(double distance) const;

    Fact& _fact;
    int _cValues = 0;
    int _initialValueIndex = 0;
    int _cPrevValues = 0;
    int _cNextValues = 0;
    double _initialValue = 0;
    double _initialValueAtPrecision = 0;
    double _increment = 0;
};
