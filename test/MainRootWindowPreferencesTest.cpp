#include "AppSettings.h"
#include "Fact.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "NextStartSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavSettingsWriteCheck.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "WindowStory.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The planner's preferences as its earlier version left them, one of them
// a value no preference takes.
const QByteArray earlierPreferences = "[VelkaDesktop]\nstartFlightData=false\nfallbackLatitude=30.25\n"
                                      "defaultAltitude=high\nshowReturnLine=false\n";

const QString unsavedNote = QStringLiteral("设置未能保存：");
const QString lossNote = QStringLiteral("\n仍然退出将丢失未保存的设置。");
const QString savedNote = QStringLiteral("设置已全部保存，可以退出。");
const QString routeQuestion = QStringLiteral("本地航线有未保存修改，确认退出？");

// Longer than any function here: only a check asked at once can find a
// failure.
constexpr int stretchedCheckIntervalMs = 3600 * 1000;

} // namespace

// The planner's 偏好 page and its close in a real window of the booted
// application, on a disk that fills: whatever the page changes is in the
// program's settings file or the page says it is not; a retry once there is
// room writes it, and a close asks before unsaved settings are lost. Each
// function starts where the one before ended.
class MainRootWindowPreferencesTest : public WindowStory
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

private slots:
    void initTestCase();
    void cleanup();
    void startTakesTheEarlierPreferences();
    void fullDiskChangeIsToldAndRetried_data();
    void fullDiskChangeIsToldAndRetried();
    void closeAsksWhileSettingsAreUnsaved_data();
    void closeAsksWhileSettingsAreUnsaved();
    void changeClosedAtOnceIsAsked();
    void pageShownAfterAnotherFailedChangeSaysSo();
    void closeQuestionFollowsReturningRoom();
    void quitAnywayEndsTheProgram();

private:
    TavSettingsWriteCheck* _check() const { return tavApp()->settingsWriteCheck(); }
    QString _earlierFile() const;
    // A preference as the next start reads it from the settings file.
    QVariant _nextStart(const QString& key) const;
    void _showPreferences();
    void _closeSettings();
    // Fills the disk, changes a preference and waits until the check found
    // that the file lacks it.
    void _failSettingsWrite();
    void _answerToldFailure();
    // The question a close asks while settings are unsaved: open, or shown at all.
    bool _closeQuestion(const char* state) const;
    bool _shown(const char* objectName) const;
    // Where the close question's buttons show in the window, once laid out
    // for the next frame.
    QList<QRectF> _closeQuestionButtons() const;

    std::unique_ptr<FileSizeLimit> _diskFull;
};

void MainRootWindowPreferencesTest::initTestCase()
{
    QVERIFY(QDir().mkpath(QFileInfo(_earlierFile()).absolutePath()));
    QFile earlier(_earlierFile());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    QCOMPARE(earlier.write(earlierPreferences), earlierPreferences.size());
    earlier.close();
    _bootWindow();
}

void MainRootWindowPreferencesTest::cleanup()
{
    _diskFull.reset();
    _check()->setCheckIntervalMs(TavSettingsWriteCheck::checkIntervalMs);
}

QString MainRootWindowPreferencesTest::_earlierFile() const
{
    const QString folder = tavApp()->toolbox()->settingsManager()->appSettings()->savePath()->rawValue().toString();
    return QDir(folder).filePath(QStringLiteral("Orvane-desktop.ini"));
}

QVariant MainRootWindowPreferencesTest::_nextStart(const QString& key) const
{
    return nextStartSettings(fileContents(_check()->fileName())).value(QStringLiteral("VelkaDesktop/") + key);
}

bool MainRootWindowPreferencesTest::_closeQuestion(const char* state) const
{
    const QObject* question = _window->findChild<QObject*>(QStringLiteral("unsavedSettingsDialog"));
    return question && question->property(state).toBool();
}

bool MainRootWindowPreferencesTest::_shown(const char* objectName) const
{
    QQuickItem* item = _named(QLatin1String(objectName));
    return item && item->isVisible();
}

QList<QRectF> MainRootWindowPreferencesTest::_closeQuestionButtons() const
{
    QSignalSpy frame(_window, &QQuickWindow::frameSwapped);
    _window->update();
    if (!frame.wait(TavTestWaits::arrivalMs)) {
        return {};
    }
    QList<QRectF> buttons;
    for (const char* name : {"unsavedSettingsRetry", "unsavedSettingsQuit", "unsavedSettingsCancel"}) {
        const QQuickItem* button = _named(QLatin1String(name));
        buttons.append(button->mapRectToScene(QRectF(0, 0, button->width(), button->height())));
    }
    return buttons;
}

void MainRootWindowPreferencesTest::_showPreferences()
{
    QObject* settingsDialog = _window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    if (!settingsDialog->property("opened").toBool()) {
        _click(_named(QStringLiteral("settingsButton")));
        QTRY_VERIFY_WITH_TIMEOUT(settingsDialog->property("opened").toBool(), TavTestWaits::arrivalMs);
    }
    _clickText(QStringLiteral("偏好"));
    QTRY_VERIFY_WITH_TIMEOUT(_named(QStringLiteral("startupTaskDetailsPreference")), TavTestWaits::arrivalMs);
}

void MainRootWindowPreferencesTest::_closeSettings()
{
    QObject* settingsDialog = _window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    QMetaObject::invokeMethod(settingsDialog, "close");
    QTRY_VERIFY_WITH_TIMEOUT(!settingsDialog->property("visible").toBool(), TavTestWaits::arrivalMs);
}

void MainRootWindowPreferencesTest::_failSettingsWrite()
{
    const bool wasSaved = _check()->saved();
    _diskFull = std::make_unique<FileSizeLimit>(0);
    QVERIFY(_window->setProperty("closeRoute", !_window->property("closeRoute").toBool()));
    QTRY_VERIFY_WITH_TIMEOUT(!_check()->saved(), TavTestWaits::arrivalMs);
    if (wasSaved) {
        _answerToldFailure();
    }
}

// A failure found while the preferences page is out of sight is told in
// the message dialog; answered, the window is in reach again.
void MainRootWindowPreferencesTest::_answerToldFailure()
{
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QVERIFY2(_dialog()->property("text").toString().startsWith(QStringLiteral("Unable to save settings")),
             qPrintable(_dialog()->property("text").toString()));
    _answerDialog(true);
}

void MainRootWindowPreferencesTest::startTakesTheEarlierPreferences()
{
    QCOMPARE(_window->property("startupFlightData").toBool(), false);
    QCOMPARE(_window->property("fallbackLatitude").toDouble(), 30.25);
    QCOMPARE(_window->property("showReturnLine").toBool(), false);
    // The value no preference takes leaves its default.
    QCOMPARE(_window->property("defaultAltitude").toDouble(), 50.0);
    QCOMPARE(_window->property("startupDetails").toBool(), true);

    // Taken into the program's settings, and the earlier file left as it was.
    QCOMPARE(_nextStart(QStringLiteral("startFlightData")).toString(), QStringLiteral("false"));
    QCOMPARE(_nextStart(QStringLiteral("fallbackLatitude")).toDouble(), 30.25);
    QVERIFY(!_nextStart(QStringLiteral("defaultAltitude")).isValid());
    QCOMPARE(fileContents(_earlierFile()), earlierPreferences);

    _showPreferences();
    QVERIFY(_shown("preferencesSavedNote"));
    QVERIFY(!_shown("preferencesFailure"));
}

void MainRootWindowPreferencesTest::fullDiskChangeIsToldAndRetried_data()
{
    // The share of the settings file that still fits on the disk.
    QTest::addColumn<double>("room");
    QTest::addColumn<QString>("longitude");
    // The two ticks on the page after the change.
    QTest::addColumn<bool>("ticked");

    QTest::newRow("half of the file fits") << 0.5 << "120.5" << false;
    QTest::newRow("nothing fits") << 0.0 << "121.25" << true;
}

void MainRootWindowPreferencesTest::fullDiskChangeIsToldAndRetried()
{
    QFETCH(double, room);
    QFETCH(QString, longitude);
    QFETCH(bool, ticked);

    _showPreferences();
    const QString settingsFile = _check()->fileName();
    const QByteArray before = fileContents(settingsFile);
    QVERIFY(_check()->saved());

    _diskFull = std::make_unique<FileSizeLimit>(static_cast<qint64>(before.size() * room));
    _click(_named(QStringLiteral("startupTaskDetailsPreference")));
    // Told on the page, which no longer says that it saved, and there alone.
    QTRY_VERIFY_WITH_TIMEOUT(_shown("preferencesFailure"), TavTestWaits::arrivalMs);
    QVERIFY(!_shown("preferencesSavedNote"));
    QVERIFY(!_dialog()->property("visible").toBool());

    // Changes made while the disk stays full keep the page as it is.
    _click(_named(QStringLiteral("flightTrailPreference")));
    _type(_named(QStringLiteral("fallbackLongitudeField")), longitude);
    QTest::keyClick(_window, Qt::Key_Return);
    QCOMPARE(_window->property("startupDetails").toBool(), ticked);
    QCOMPARE(_window->property("showFlightTrail").toBool(), ticked);
    QCOMPARE(_window->property("fallbackLongitude").toDouble(), longitude.toDouble());
    QVERIFY(!_check()->saveNow());
    QVERIFY(_shown("preferencesFailure"));
    QVERIFY(!_shown("preferencesSavedNote"));
    QVERIFY(!_check()->failure().isEmpty());
    QCOMPARE(_text("preferencesFailure"), unsavedNote + _check()->failure());
    // The earlier file stays whole on the disk.
    QCOMPARE(fileContents(settingsFile), before);
    QVERIFY(!_dialog()->property("visible").toBool());

    // The retry writes at once; the check's own next round would as well.
    _diskFull.reset();
    _click(_named(QStringLiteral("preferencesRetry")));
    QVERIFY(_shown("preferencesSavedNote"));
    QVERIFY(!_shown("preferencesFailure"));
    QCOMPARE(_nextStart(QStringLiteral("startTaskDetails")).toString(), QVariant(ticked).toString());
    QCOMPARE(_nextStart(QStringLiteral("showFlightTrail")).toString(), QVariant(ticked).toString());
    QCOMPARE(_nextStart(QStringLiteral("fallbackLongitude")).toDouble(), longitude.toDouble());
    // What the earlier start took is still there.
    QCOMPARE(_nextStart(QStringLiteral("startFlightData")).toString(), QStringLiteral("false"));
}

void MainRootWindowPreferencesTest::closeAsksWhileSettingsAreUnsaved_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("roomFreed");
    // The close goes on to the route's question.
    QTest::addColumn<bool>("routeAsked");
    QTest::addColumn<bool>("saved");

    QTest::newRow("cancel") << "unsavedSettingsCancel" << false << false << false;
    QTest::newRow("retry, still full") << "unsavedSettingsRetry" << false << false << false;
    QTest::newRow("retry with room") << "unsavedSettingsRetry" << true << true << true;
    QTest::newRow("quit anyway") << "unsavedSettingsQuit" << false << true << false;
}

// The route has changes of its own, so a close that goes on asks about them
// next; that question is cancelled here.
void MainRootWindowPreferencesTest::closeAsksWhileSettingsAreUnsaved()
{
    QFETCH(QString, answer);
    QFETCH(bool, roomFreed);
    QFETCH(bool, routeAsked);
    QFETCH(bool, saved);

    _closeSettings();
    if (_items()->count() < 2) {
        QTest::mouseDClick(_window, Qt::LeftButton, Qt::NoModifier, QPoint(520, 495));
        QTRY_VERIFY_WITH_TIMEOUT(_items()->count() >= 2, TavTestWaits::arrivalMs);
    }
    _failSettingsWrite();

    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_closeQuestion("opened"), TavTestWaits::arrivalMs);
    QCOMPARE(_text("unsavedSettingsText"), unsavedNote + _check()->failure() + lossNote);
    QVERIFY(!_dialog()->property("visible").toBool());
    if (roomFreed) {
        _diskFull.reset();
    }
    _click(_named(answer));

    if (routeAsked) {
        QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
        QCOMPARE(_dialog()->property("text").toString(), QStringLiteral("本地航线有未保存修改，确认退出？"));
        QTRY_VERIFY_WITH_TIMEOUT(!_closeQuestion("visible"), TavTestWaits::arrivalMs);
        _answerDialog(false);
    } else if (answer == QLatin1String("unsavedSettingsCancel")) {
        QTRY_VERIFY_WITH_TIMEOUT(!_closeQuestion("visible"), TavTestWaits::arrivalMs);
    } else {
        // A retry that failed again keeps the question open.
        QVERIFY(_closeQuestion("opened"));
        QCOMPARE(_text("unsavedSettingsText"), unsavedNote + _check()->failure() + lossNote);
        _click(_named(QStringLiteral("unsavedSettingsCancel")));
        QTRY_VERIFY_WITH_TIMEOUT(!_closeQuestion("visible"), TavTestWaits::arrivalMs);
    }
    QVERIFY(!_dialog()->property("visible").toBool());
    QVERIFY(_window->isVisible());
    QVERIFY(!_window->property("closing").toBool());
    QCOMPARE(_check()->saved(), saved);
}

// The check's own round is stretched past the test: the page and the close
// know of the failure only by asking at the change.
void MainRootWindowPreferencesTest::changeClosedAtOnceIsAsked()
{
    _check()->setCheckIntervalMs(stretchedCheckIntervalMs);
    QVERIFY(_check()->saveNow());
    _showPreferences();
    QVERIFY(_shown("preferencesSavedNote"));
    const bool ticked = !_window->property("startupDetails").toBool();
    const QByteArray before = fileContents(_check()->fileName());

    _diskFull = std::make_unique<FileSizeLimit>(0);
    _click(_named(QStringLiteral("startupTaskDetailsPreference")));
    QCOMPARE(_window->property("startupDetails").toBool(), ticked);
    QVERIFY(!_shown("preferencesSavedNote"));
    QVERIFY(_shown("preferencesFailure"));

    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_closeQuestion("opened"), TavTestWaits::arrivalMs);
    QVERIFY(!_check()->failure().isEmpty());
    QCOMPARE(_text("unsavedSettingsText"), unsavedNote + _check()->failure() + lossNote);
    QVERIFY(_window->isVisible());
    QVERIFY(!_window->property("closing").toBool());
    QCOMPARE(fileContents(_check()->fileName()), before);

    // Room made, the retry writes the change and the close goes on.
    _diskFull.reset();
    _click(_named(QStringLiteral("unsavedSettingsRetry")));
    QCOMPARE(_nextStart(QStringLiteral("startTaskDetails")).toString(), QVariant(ticked).toString());
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("text").toString(), routeQuestion);
    _answerDialog(false);
    QVERIFY(!_closeQuestion("visible"));
    QVERIFY(_window->isVisible());
    _closeSettings();
}

// A setting of another page, changed on a full disk, is not one of the
// planner's preferences: the 偏好 page shown right after still knows, as it
// asks the check when it comes into sight.
void MainRootWindowPreferencesTest::pageShownAfterAnotherFailedChangeSaysSo()
{
    _check()->setCheckIntervalMs(stretchedCheckIntervalMs);
    QVERIFY(_check()->saveNow());
    _showPreferences();
    _clickText(QStringLiteral("连接"));
    QTRY_VERIFY_WITH_TIMEOUT(_named(QStringLiteral("offlineFirmwareSelector")), TavTestWaits::arrivalMs);
    Fact* firmware = tavApp()->toolbox()->settingsManager()->appSettings()->offlineEditingFirmwareClass();
    const QString chosen = firmware->rawValue().toInt() == MAV_AUTOPILOT_ARDUPILOTMEGA ? QStringLiteral("PX4")
                                                                                       : QStringLiteral("ArduPilot");

    _diskFull = std::make_unique<FileSizeLimit>(0);
    _click(_named(QStringLiteral("offlineFirmwareSelector")));
    QTRY_VERIFY_WITH_TIMEOUT(_textItem(chosen) && _textItem(chosen)->isVisible(), TavTestWaits::arrivalMs);
    _clickText(chosen);
    QTRY_COMPARE_WITH_TIMEOUT(_named(QStringLiteral("offlineFirmwareSelector"))->property("displayText").toString(),
                              chosen, TavTestWaits::arrivalMs);
    _clickText(QStringLiteral("偏好"));
    QTRY_VERIFY_WITH_TIMEOUT(_named(QStringLiteral("startupTaskDetailsPreference")), TavTestWaits::arrivalMs);
    QVERIFY(!_shown("preferencesSavedNote"));
    QVERIFY(_shown("preferencesFailure"));
    QCOMPARE(_text("preferencesFailure"), unsavedNote + _check()->failure());

    _diskFull.reset();
    _click(_named(QStringLiteral("preferencesRetry")));
    QVERIFY(_shown("preferencesSavedNote"));
    _closeSettings();
}

// Room comes back while the question is open and the check's round finds
// it: the question says so and its first button goes on with the close,
// where it stood all along. A click beside the question leaves it standing.
void MainRootWindowPreferencesTest::closeQuestionFollowsReturningRoom()
{
    _failSettingsWrite();
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_closeQuestion("opened"), TavTestWaits::arrivalMs);
    QQuickItem* text = _named(QStringLiteral("unsavedSettingsText"));
    QSignalSpy texts(text, SIGNAL(textChanged(QString)));
    const QList<QRectF> buttons = _closeQuestionButtons();
    QCOMPARE(buttons.size(), 3);

    const QRectF cancel = buttons.last();
    // Where a click aimed a little low lands.
    const QPointF below(cancel.center().x(), cancel.bottom() + 40);
    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, below.toPoint());
    QVERIFY(_closeQuestion("opened"));
    QVERIFY(!_window->property("closing").toBool());

    _diskFull.reset();
    QTRY_COMPARE_WITH_TIMEOUT(_text("unsavedSettingsText"), savedNote, TavTestWaits::arrivalMs);
    for (const QList<QVariant>& shown : qAsConst(texts)) {
        QVERIFY2(shown.first().toString() != unsavedNote + lossNote, "a question without its reason was shown");
    }
    QCOMPARE(_text("unsavedSettingsRetry"), QStringLiteral("退出"));
    QCOMPARE(_closeQuestionButtons(), buttons);

    QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, buttons.first().center().toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(_dialog()->property("opened").toBool(), TavTestWaits::arrivalMs);
    QCOMPARE(_dialog()->property("text").toString(), routeQuestion);
    QTRY_VERIFY_WITH_TIMEOUT(!_closeQuestion("visible"), TavTestWaits::arrivalMs);
    _answerDialog(false);
    QVERIFY(_window->isVisible());
    QVERIFY(_check()->saved());
}

void MainRootWindowPreferencesTest::quitAnywayEndsTheProgram()
{
    _failSettingsWrite();
    _window->close();
    QTRY_VERIFY_WITH_TIMEOUT(_closeQuestion("opened"), TavTestWaits::arrivalMs);
    _click(_named(QStringLiteral("unsavedSettingsQuit")));
    _answerDialog(true);
    QVERIFY(_window->property("closing").toBool());
    // The close's last write finds room.
    _diskFull.reset();

    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    stuck.start(TavTestWaits::arrivalMs);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!_window->isVisible());
}

TAV_REGISTER_APP_TEST(MainRootWindowPreferencesTest)
#include "MainRootWindowPreferencesTest.moc"
