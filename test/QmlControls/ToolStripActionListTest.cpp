/*
 * Checks the list of tool strip actions through its "model" property, the way the QML engine
 * reaches it. One test declares actions in QML and reads them back in order; the other takes a
 * list made in C++ through append, remove, replace and clear by means of a list reference.
 */
#include "ToolStripActionList.h"

#include "TavTestApplication.h"
#include "ToolStripAction.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QTest>

#include <memory>

// The strip's actions as QML declares them.
class ToolStripActionListTest : public QObject
{
    Q_OBJECT

private slots:
    void declaredActionsKeepTheirOrder();
    void listOperationsWorkOnTheHeldList();

private:
    // Shared by the tests of this class and outlives the components and objects they create.
    QQmlEngine _engine;
};

void ToolStripActionListTest::declaredActionsKeepTheirOrder()
{
    QQmlComponent component(&_engine);
    // The actions are written as plain children without naming a property, so they only reach
    // "model" if it is the type's default property.
    component.setData("import Tavrion.Controls 1.0\n"
                      "ToolStripActionList {\n"
                      "    ToolStripAction { text: \"Takeoff\" }\n"
                      "    ToolStripAction { text: \"Pause\"; checkable: true }\n"
                      "    ToolStripAction { text: \"Land\" }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> list(component.create());
    // A failed import or a syntax error yields a null object; the component's error text then says
    // why.
    QVERIFY2(list, qPrintable(component.errorString()));

    QQmlListReference model(list.get(), "model");
    QCOMPARE(model.count(), 3);
    QStringList texts;
    for (int i = 0; i < model.count(); ++i) {
        texts.append(qobject_cast<ToolStripAction*>(model.at(i))->text());
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Takeoff"), QStringLiteral("Pause"), QStringLiteral("Land")}));
    // Only the second action sets this, so it also shows that a property stays with its own
    // action.
    QVERIFY(qobject_cast<ToolStripAction*>(model.at(1))->checkable());
}

void ToolStripActionListTest::listOperationsWorkOnTheHeldList()
{
    ToolStripActionList list;
    ToolStripAction first;
    ToolStripAction second;
    ToolStripAction third;
    QQmlListReference model(&list, "model");
    // A list reference can only do what the property supplies functions for, so this comes before
    // the operations that need them.
    QVERIFY(model.canAppend() && model.canClear() && model.canCount() && model.canAt());

    QVERIFY(model.append(&first));
    QVERIFY(model.append(&second));
    QVERIFY(model.append(&third));
    QCOMPARE(model.count(), 3);
    QCOMPARE(model.at(2), &third);

    // Removing the last and replacing go through clear and append again.
    QVERIFY(model.removeLast());
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.at(1), &second);
    // The list goes from first, second to third, second: only the entry at index 0 changes and the
    // order stays.
    QVERIFY(model.replace(0, &third));
    QCOMPARE(model.at(0), &third);
    QCOMPARE(model.at(1), &second);

    QVERIFY(model.clear());
    QCOMPARE(model.count(), 0);
    // The list owns nothing it held.
    QCOMPARE(first.parent(), nullptr);
}

TAV_REGISTER_APP_TEST(ToolStripActionListTest)
#include "ToolStripActionListTest.moc"
