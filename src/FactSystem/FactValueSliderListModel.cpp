/*
 * Presents a numeric range around a fact's value as list rows without storing the values.
 * resetInitialValue empties the model, takes a snapshot of the value, increment and row counts,
 * and announces the new rows; data then computes each value from its row's distance to the initial
 * row. Until the first reset the model has no rows.
 */
#include "FactValueSliderListModel.h"

#include "Fact.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

FactValueSliderListModel::FactValueSliderListModel(Fact& fact)
    : _fact(fact)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

int FactValueSliderListModel::resetInitialValue()
{
    // An empty model must skip this, since its last row would be -1, an invalid range for
    // beginRemoveRows.
    if (_cValues > 0) {
        beginRemoveRows(QModelIndex(), 0, _cValues - 1);
        _cValues = 0;
        endRemoveRows();
    }

    _initialValue = _fact.cookedValue().toDouble();
    _initialValueAtPrecision = _valueAtPrecision(_initialValue);
    const double rawIncrement = _fact.rawIncrement();
    // A whole raw increment stays whole after conversion: raw 1 with cooked 3.28 steps by 3, while
    // raw 0.5 with cooked 1.64 keeps 1.64.
    _increment = std::round(rawIncrement) == rawIncrement ? std::round(_fact.cookedIncrement())
                                                          : _fact.cookedIncrement();
    _cPrevValues = _valuesWithin(_initialValue - _fact.cookedMin().toDouble());
    _cNextValues = _valuesWithin(_fact.cookedMax().toDouble() - _initialValue);
    _initialValueIndex = _cPrevValues;

    // The last row is inclusive: 2 rows below and 3 above give last row 5, 6 rows in total, and
    // the initial value at row 2.
    beginInsertRows(QModelIndex(), 0, _cPrevValues + _cNextValues);
    _cValues = _cPrevValues + _cNextValues + 1;
    endInsertRows();

    emit initialValueAtPrecisionChanged();
    return _initialValueIndex;
}

// A distance not a number counts as the most rows; a value outside its
// limits gets no rows on that side rather than a negative count.
int FactValueSliderListModel::_valuesWithin(double distance) const
{
    const double steps = distance / _increment;
    if (std::isnan(steps)) {
        return maxValuesEachSide;
    }
    // Clamping comes before the cast because converting an infinite or huge double to int is
    // undefined. The cast then drops partial steps: 2.5 gives 2 rows.
    return static_cast<int>(std::clamp(steps, 0.0, double(maxValuesEachSide)));
}

// Halves round toward positive infinity, also for negative values.
double FactValueSliderListModel::_valueAtPrecision(double value) const
{
    const double factor = std::pow(10.0, _fact.decimalPlaces());
    // With one decimal place, 1.25 becomes 1.3 and -1.25 becomes -1.2.
    return std::floor(value * factor + 0.5) / factor;
}

int FactValueSliderListModel::rowCount(const QModelIndex& /*parent*/) const
{
    return _cValues;
}

QVariant FactValueSliderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _cValues) {
        return QVariant();
    }
    const int row = index.row();
    if (role == valueRole) {
        // Neighbours count from the rounded value: from 10.04 at one decimal with increment 0.5,
        // the next row is 10.5.
        const double value = row == _initialValueIndex
                                 ? _initialValue
                                 : (row - _initialValueIndex) * _increment + _initialValueAtPrecision;
        return _valueAtPrecision(value);
    }
    if (role == valueIndexRole) {
        return row;
    }
    return QVariant();
}

QHash<int, QByteArray> FactValueSliderListModel::roleNames() const
{
    return {{valueRole, QByteArrayLiteral("value")}, {valueIndexRole, QByteArrayLiteral("valueIndex")}};
}

double FactValueSliderListModel::valueAtModelIndex(int index)
{
    // A row out of range yields an invalid QVariant from data, hence 0 here.
    return data(createIndex(index, 0), valueRole).toDouble();
}

int FactValueSliderListModel::valueIndexAtModelIndex(int index)
{
    return data(createIndex(index, 0), valueIndexRole).toInt();
}
