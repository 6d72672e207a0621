/*
 * Checks the rows a slider model builds around a fact's value. A test describes value, limits,
 * step and decimal places to _setUp, which builds metadata, fact and model on top of one another.
 * It then calls resetInitialValue, which fills the rows and returns the index of the row holding
 * the current value, and reads rows back by index.
 */
#include "FactValueSliderListModel.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "TavTestRegistry.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double feetPerMetre = 3.28084;

QVariant metresToFeet(const QVariant& metres)
{
    return metres.toDouble() * feetPerMetre;
}

QVariant feetToMetres(const QVariant& feet)
{
    return feet.toDouble() / feetPerMetre;
}

} // namespace

// The slider rows around a fact's value, on facts whose metadata the test sets.
class FactValueSliderListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowsSpanTheLimitsAtMostAHundredEachSide_data();
    void rowsSpanTheLimitsAtMostAHundredEachSide();
    void wholeRawIncrementRoundsTheCookedIncrement();
    void valuesAreRoundedHalfUpAtThePrecision_data();
    void valuesAreRoundedHalfUpAtThePrecision();
    void rebuildingRemovesTheOldRowsFirst();
    void valueOutsideItsLimitsGetsNoRowsOnThatSide();
    void rolesAndInvalidIndexes();
    void factHandsOutOneModelItOwns();

private:
    void _setUp(double value, double minimum, double maximum, double increment, int decimalPlaces = 0);

    // Declared in order of dependence: members are destroyed in reverse, so the model goes before
    // the fact it refers to, and the fact before the metadata it got by plain pointer. init resets
    // them in that same order.
    std::unique_ptr<FactMetaData> _metaData;
    std::unique_ptr<Fact> _fact;
    std::unique_ptr<FactValueSliderListModel> _model;
};

void FactValueSliderListModelTest::init()
{
    _model.reset();
    _fact.reset();
    _metaData.reset();
}

// The model is built last, on a fact that already has its limits and value. It has no rows on
// return; resetInitialValue fills them.
void FactValueSliderListModelTest::_setUp(double value, double minimum, double maximum, double increment,
                                          int decimalPlaces)
{
    _metaData = std::make_unique<FactMetaData>(FactMetaData::ValueType_t::Double, nullptr);
    _metaData->setRawMin(minimum);
    _metaData->setRawMax(maximum);
    _metaData->setRawIncrement(increment);
    _metaData->setDecimalPlaces(decimalPlaces);
    _fact = std::make_unique<Fact>(1, QStringLiteral("TEST"), FactMetaData::ValueType_t::Double, nullptr);
    _fact->setMetaData(_metaData.get());
    _fact->setRawValue(value);
    _model = std::make_unique<FactValueSliderListModel>(*_fact);
}

void FactValueSliderListModelTest::factHandsOutOneModelItOwns()
{
    _setUp(5, 0, 10, 1);
    FactValueSliderListModel* model = _fact->valueSliderModel();
    QVERIFY(model);
    QCOMPARE(_fact->valueSliderModel(), model);
    // C++ ownership keeps the QML engine from garbage-collecting a model that belongs to the fact.
    QCOMPARE(QQmlEngine::objectOwnership(model), QQmlEngine::CppOwnership);
    QCOMPARE(model->resetInitialValue(), 5);

    // A QPointer turns null when its object is destroyed, which shows that the fact took its model
    // with it.
    QPointer<FactValueSliderListModel> guard(model);
    _fact.reset();
    QVERIFY(guard.isNull());
}

void FactValueSliderListModelTest::rowsSpanTheLimitsAtMostAHundredEachSide_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("rows");
    QTest::newRow("within limits") << 10.0 << 11;
    // 995 steps would fit above 5, but a side stops at 100: 5 below, the value and 100 above make
    // 106 rows.
    QTest::newRow("far maximum") << 1000.0 << 106;
}

void FactValueSliderListModelTest::rowsSpanTheLimitsAtMostAHundredEachSide()
{
    QFETCH(double, maximum);
    QFETCH(int, rows);
    _setUp(5, 0, maximum, 1);
    QSignalSpy precisionSpy(_model.get(), &FactValueSliderListModel::initialValueAtPrecisionChanged);
    QCOMPARE(_model->resetInitialValue(), 5);
    QCOMPARE(_model->rowCount(), rows);
    QCOMPARE(precisionSpy.count(), 1);
    QCOMPARE(_model->valueAtModelIndex(0), 0.0);
    QCOMPARE(_model->valueAtModelIndex(5), 5.0);
    // Row 5 holds 5, so the last row holds 10 when there are 11 rows and 105 when there are 106.
    QCOMPARE(_model->valueAtModelIndex(rows - 1), 5.0 + rows - 6);
}

// Shown in feet for metres: a whole raw step of 1 m is 3.28 ft, rounded to
// a whole step of 3 ft; a raw step of 0.5 keeps its cooked value.
void FactValueSliderListModelTest::wholeRawIncrementRoundsTheCookedIncrement()
{
    _setUp(10, 0, 20, 1.0, 1);
    _metaData->setTranslators(metresToFeet, feetToMetres);
    _model->resetInitialValue();
    // 10 m is 32.8084 ft, or 32.8 at one place; the next row adds 3, not 3.28, and holds 35.8.
    QCOMPARE(_model->valueAtModelIndex(_model->resetInitialValue() + 1), 32.8 + 3.0);

    // The new metadata has no translators, so raw and cooked values agree. From 0 up to 10 there
    // are 20 steps of 0.5, which puts the value at row 20.
    _setUp(10, 0, 20, 0.5, 1);
    QCOMPARE(_model->resetInitialValue(), 20);
    QCOMPARE(_model->valueAtModelIndex(21), 10.5);
}

void FactValueSliderListModelTest::valuesAreRoundedHalfUpAtThePrecision_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimalPlaces");
    QTest::addColumn<double>("atPrecision");
    // Halves go towards positive infinity: floor(-2.5 + 0.5) is -2, where std::round would give
    // -3.
    QTest::newRow("-2.5") << -2.5 << 0 << -2.0;
    QTest::newRow("2.5") << 2.5 << 0 << 3.0;
    QTest::newRow("1.25 at one place") << 1.25 << 1 << 1.3;
}

void FactValueSliderListModelTest::valuesAreRoundedHalfUpAtThePrecision()
{
    QFETCH(double, value);
    QFETCH(int, decimalPlaces);
    QFETCH(double, atPrecision);
    _setUp(value, -10, 10, 1, decimalPlaces);
    const int initialIndex = _model->resetInitialValue();
    QCOMPARE(_model->initialValueAtPrecision(), atPrecision);
    QCOMPARE(_model->valueAtModelIndex(initialIndex), atPrecision);
    QCOMPARE(_model->valueAtModelIndex(initialIndex + 1), atPrecision + 1);
}

void FactValueSliderListModelTest::rebuildingRemovesTheOldRowsFirst()
{
    _setUp(5, 0, 10, 1);
    _model->resetInitialValue();
    // The spies start after the first build, so they count the rebuild alone.
    QSignalSpy removedSpy(_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertedSpy(_model.get(), &QAbstractItemModel::rowsInserted);
    _fact->setRawValue(2);
    QCOMPARE(_model->resetInitialValue(), 2);
    QCOMPARE(removedSpy.count(), 1);
    // Argument 2 of both signals is the last row affected. Around 2 there are two rows below and
    // eight above, so the new set again runs from 0 to 10.
    QCOMPARE(removedSpy.first().at(2).toInt(), 10);
    QCOMPARE(insertedSpy.count(), 1);
    QCOMPARE(insertedSpy.first().at(2).toInt(), 10);
}

void FactValueSliderListModelTest::valueOutsideItsLimitsGetsNoRowsOnThatSide()
{
    _setUp(5, 0, 10, 1);
    _fact->setRawValue(15);
    QCOMPARE(_model->resetInitialValue(), 15);
    // Fifteen steps lead down to the minimum 0, and the maximum 10 already lies below the value,
    // so the value's own row is the last.
    QCOMPARE(_model->rowCount(), 16);
    QCOMPARE(_model->valueAtModelIndex(15), 15.0);
}

void FactValueSliderListModelTest::rolesAndInvalidIndexes()
{
    _setUp(5, 0, 10, 1);
    QCOMPARE(_model->rowCount(), 0);
    _model->resetInitialValue();
    const QHash<int, QByteArray> roles = _model->roleNames();
    QCOMPARE(roles.value(256), QByteArrayLiteral("value"));
    QCOMPARE(roles.value(257), QByteArrayLiteral("valueIndex"));
    QCOMPARE(_model->valueIndexAtModelIndex(3), 3);
    // Row 11 is one past the end; row 3 exists but has nothing for a role the model does not name.
    QVERIFY(!_model->data(_model->index(11), 256).isValid());
    QVERIFY(!_model->data(_model->index(3), Qt::DisplayRole).isValid());
}

TAV_REGISTER_TEST(FactValueSliderListModelTest)

#include "FactValueSliderListModelTest.moc"
