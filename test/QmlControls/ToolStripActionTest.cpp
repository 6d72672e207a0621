/*
 * Checks the properties of a tool strip action and their change signals. The defaults are pinned
 * first; a table then drives one generic test through the meta-object, where a write signals only
 * if it changes the value. The drop panel is the exception, with a signal on each write, and has
 * its own test.
 */
#include "ToolStripAction.h"

#include "TavTestApplication.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

// The button description as the strip's QML reads and writes it.
class ToolStripActionTest : public QObject
{
    Q_OBJECT

private slots:
    void newActionDefaults();
    void writesAnnounceOnlyChanges_data();
    void writesAnnounceOnlyChanges();
    void dropPanelIsAlwaysAnnounced();
};

void ToolStripActionTest::newActionDefaults()
{
    ToolStripAction action;

    QCOMPARE(action.enabled(), true);
    QCOMPARE(action.visible(), true);
    QCOMPARE(action.checkable(), false);
    QCOMPARE(action.checked(), false);
    QCOMPARE(action.showAlternateIcon(), false);
    QCOMPARE(action.biColorIcon(), false);
    QCOMPARE(action.fullColorIcon(), false);
    QCOMPARE(action.nonExclusive(), false);
    QCOMPARE(action.toolStripIndex(), -1);
    QVERIFY(action.text().isEmpty());
    QVERIFY(action.iconSource().isEmpty());
    QVERIFY(action.alternateIconSource().isEmpty());
    QCOMPARE(action.dropPanelComponent(), nullptr);
}

// Each value must differ from the default that newActionDefaults() checks. With an equal one the
// write would change nothing, no signal would come and the count of one would fail.
void ToolStripActionTest::writesAnnounceOnlyChanges_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("enabled") << QByteArray("enabled") << QVariant(false);
    QTest::newRow("visible") << QByteArray("visible") << QVariant(false);
    QTest::newRow("checkable") << QByteArray("checkable") << QVariant(true);
    QTest::newRow("checked") << QByteArray("checked") << QVariant(true);
    QTest::newRow("showAlternateIcon") << QByteArray("showAlternateIcon") << QVariant(true);
    QTest::newRow("biColorIcon") << QByteArray("biColorIcon") << QVariant(true);
    QTest::newRow("fullColorIcon") << QByteArray("fullColorIcon") << QVariant(true);
    QTest::newRow("nonExclusive") << QByteArray("nonExclusive") << QVariant(true);
    QTest::newRow("toolStripIndex") << QByteArray("toolStripIndex") << QVariant(3);
    QTest::newRow("text") << QByteArray("text") << QVariant(QStringLiteral("Takeoff"));
    QTest::newRow("iconSource") << QByteArray("iconSource") << QVariant(QStringLiteral("/res/a.svg"));
    QTest::newRow("alternateIconSource") << QByteArray("alternateIconSource") << QVariant(QStringLiteral("/b.svg"));
}

void ToolStripActionTest::writesAnnounceOnlyChanges()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    ToolStripAction action;
    // The property is looked up by name, so one body serves all the rows. An unknown name gives an
    // invalid property whose signal has no name, and the comparison below fails.
    const QMetaProperty metaProperty = action.metaObject()->property(action.metaObject()->indexOfProperty(property));
    // Holds the naming rule that the signal is the property's name with "Changed" added, as for
    // "text" and "textChanged".
    QCOMPARE(QByteArray(metaProperty.notifySignal().name()), property + "Changed");
    QSignalSpy changedSpy(&action, metaProperty.notifySignal());
    const QVariant initial = action.property(property);

    // Writing back the value it already has must succeed and stay silent. QML bindings that depend
    // on the property would otherwise be evaluated again for nothing.
    QVERIFY(action.setProperty(property, initial));
    QCOMPARE(changedSpy.count(), 0);
    QVERIFY(action.setProperty(property, value));
    // The second write of the same value is deliberate: the count stays at one only if the setter
    // compares before it signals.
    QVERIFY(action.setProperty(property, value));

    QCOMPARE(changedSpy.count(), 1);
    // The signal has to carry the new value as its first argument.
    QCOMPARE(changedSpy.first().first(), value);
    QCOMPARE(action.property(property), value);
}

void ToolStripActionTest::dropPanelIsAlwaysAnnounced()
{
    QQmlEngine engine;
    QQmlComponent panel(&engine);
    // The smallest component that will do; the test only needs its address and never creates an
    // object from it.
    panel.setData("import QtQuick 2.15\nItem {}\n", QUrl());
    ToolStripAction action;
    QSignalSpy changedSpy(&action, &ToolStripAction::dropPanelComponentChanged);

    action.setDropPanelComponent(&panel);
    // Setting the same panel again is signalled too, so the three writes give three signals, where
    // the properties in the table would give two.
    action.setDropPanelComponent(&panel);
    action.setDropPanelComponent(nullptr);

    QCOMPARE(changedSpy.count(), 3);
    QCOMPARE(action.dropPanelComponent(), nullptr);
}

TAV_REGISTER_APP_TEST(ToolStripActionTest)
#include "ToolStripActionTest.moc"
