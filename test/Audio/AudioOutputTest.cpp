/*
 * Checks how announcement texts are rewritten before they reach a speech engine and how they wait
 * while it is busy. Two subclasses override the step that hands a text over: one keeps a made-up
 * engine state, so the test decides when speaking ends, the other records the text and then uses
 * the real engine. The scripted tests call say(), release waiting texts with finishSpeaking() and
 * compare the recorded list. Mute is a setting of the whole application, so it is set to false
 * around each test.
 */
#include "AudioOutput.h"

#include "AppSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An engine whose speaking ends when the test says so.
class ScriptedAudioOutput : public AudioOutput
{
public:
    ScriptedAudioOutput()
        : AudioOutput(tavApp(), tavApp()->toolbox())
    {
        setToolbox(tavApp()->toolbox());
    }

    // The state has to be Ready before _stateChanged() runs: that call may hand the next waiting
    // text to _speak(), which sets Speaking again. Set afterwards, Ready would overwrite that. One
    // call therefore releases at most one text.
    void finishSpeaking()
    {
        state = QTextToSpeech::Ready;
        _stateChanged(QTextToSpeech::Ready);
    }

    QTextToSpeech::State state = QTextToSpeech::Ready;
    QStringList spoken;

protected:
    QTextToSpeech::State _engineState() const override { return state; }
    void _speak(const QString& text) override
    {
        spoken.append(text);
        state = QTextToSpeech::Speaking;
    }
};

// The real engine, with each text it gets recorded.
class RecordingAudioOutput : public AudioOutput
{
public:
    RecordingAudioOutput()
        : AudioOutput(tavApp(), tavApp()->toolbox())
    {
        setToolbox(tavApp()->toolbox());
    }

    QStringList spoken;

protected:
    // Texts are recorded as they arrive here, after rewriting, so "Mode RTL" is listed as "Mode
    // Return To Launch".
    void _speak(const QString& text) override
    {
        spoken.append(text);
        AudioOutput::_speak(text);
    }
};

Fact* audioMuted()
{
    return tavApp()->toolbox()->settingsManager()->appSettings()->audioMuted();
}

} // namespace

// Spoken announcements: how texts are rewritten for the engine and how they
// wait while it speaks.
class AudioOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rewritesForSpeech_data();
    void rewritesForSpeech();
    void findsTheFirstMillisecondValue_data();
    void findsTheFirstMillisecondValue();
    void textSaidWhileSpeakingWaitsOnce();
    void readyHandsOnTheOldestWaitingText();
    void twentySecondTextPushesOutTheOldest();
    void mutedTextIsNeitherSpokenNorQueued();
    void realEngineSpeaksWaitingTextsInTurn();

private:
    std::unique_ptr<ScriptedAudioOutput> _output;
};

void AudioOutputTest::init()
{
    audioMuted()->setRawValue(false);
    _output = std::make_unique<ScriptedAudioOutput>();
}

// Qt Test also runs this after a failed check, so a test that stops while muted does not silence
// the next one.
void AudioOutputTest::cleanup()
{
    _output.reset();
    audioMuted()->setRawValue(false);
}

void AudioOutputTest::rewritesForSpeech_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spoken");

    QTest::newRow("pre arm") << "PREARM: Check fence" << "pre arm: Check fence";
    QTest::newRow("auto RTL keeps the plain RTL")
        << "AUTO_RTL engaged, RTL later" << "auto Return To Launch engaged, RTL later";
    QTest::newRow("plain RTL") << "Mode RTL" << "Mode Return To Launch";
    // Neither case nor word borders count: the letters "rtl" inside "Shortly" are replaced, which
    // leaves "Sho" before the phrase and "y" after it.
    QTest::newRow("case ignored inside a word") << "Shortly" << "ShoReturn To Launchy";
    QTest::newRow("lower-case WP") << "wpnav" << "way pointnav";
    QTest::newRow("mixed-case CMD") << "Cmd rejected" << "command rejected";
    QTest::newRow("error with blank") << "ERR bad" << "error bad";
    QTest::newRow("error with colon") << "ERR:bad" << "error.bad";
    QTest::newRow("position control") << "POSCTL" << "Position Control";
    // The replacements bring their own blanks, " negative " for the minus and " meters" for the m.
    // Next to the blanks already in the text they give the double ones expected here.
    QTest::newRow("negative decimal metres") << "Altitude -12.5 m" << "Altitude  negative 12 point 5  meters";
    QTest::newRow("negative at the start") << "-0.5" << " negative 0 point 5";
    QTest::newRow("metres per second") << "2.5m/s" << "2 point 5 meters/s";
    QTest::newRow("millimetres keep their m") << "5 mm" << "5 mm";
    // Here the name has a blank on both sides. In the next two rows the name opens the text, and
    // it stays as it is.
    QTest::newRow("ADSB between blanks") << " ADSB  near" << " Hey Dee Ess Bee  near";
    QTest::newRow("ADSB before a colon") << "ADSB: conflict" << "ADSB: conflict";
    QTest::newRow("EKF at the start") << "EKF variance" << "EKF variance";
    QTest::newRow("seconds") << "Timeout 2500ms" << "Timeout 2 seconds";
    QTest::newRow("one second") << "Wait 1500ms" << "Wait 1 second";
    // 61000 / 1000 is 61 seconds, split into 1 minute and 1 second, both in the singular. In the
    // next row 120 seconds leave no remainder, so the seconds part is dropped.
    QTest::newRow("minute and second") << "Retry in 61000ms" << "Retry in 1 minute and 1 second";
    QTest::newRow("whole minutes") << "Retry in 120000ms" << "Retry in 2 minutes";
    // Fixes the lower border: 1500 is rewritten, exactly 1000 is not.
    QTest::newRow("one second is not spelled out") << "Delay 1000ms" << "Delay 1000ms";
    QTest::newRow("only the first duration") << "2000ms then 3000ms" << "2 seconds then 3000ms";
    // The number does not fit an int and is read as 0, as the "too large" row of the millisecond
    // search shows, so the text is left alone.
    QTest::newRow("duration too large for an int") << "Wait 99999999999ms" << "Wait 99999999999ms";
}

void AudioOutputTest::rewritesForSpeech()
{
    QFETCH(QString, text);
    QFETCH(QString, spoken);
    QCOMPARE(AudioOutput::_rewriteForSpeech(text), spoken);
}

void AudioOutputTest::findsTheFirstMillisecondValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("match");
    QTest::addColumn<int>("number");

    QTest::newRow("none") << "no duration" << false << QString() << 0;
    QTest::newRow("first of two") << "in 2500ms or 300ms" << true << "2500ms" << 2500;
    QTest::newRow("too large") << "99999999999ms" << true << "99999999999ms" << 0;
}

void AudioOutputTest::findsTheFirstMillisecondValue()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, match);
    QFETCH(int, number);

    QString actualMatch;
    // No row expects -1, so a match on the number proves that the search wrote it, even where the
    // result is 0.
    int actualNumber = -1;
    QCOMPARE(AudioOutput::_findMilliseconds(text, actualMatch, actualNumber), found);
    if (found) {
        QCOMPARE(actualMatch, match);
        QCOMPARE(actualNumber, number);
    }
}

void AudioOutputTest::textSaidWhileSpeakingWaitsOnce()
{
    _output->say(QStringLiteral("first"));
    for (int i = 0; i < 3; ++i) {
        _output->say(QStringLiteral("again"));
    }
    _output->finishSpeaking();
    // A second copy of "again" still waiting would be spoken now and make the list longer.
    _output->finishSpeaking();
    QCOMPARE(_output->spoken, (QStringList{"first", "again"}));
}

void AudioOutputTest::readyHandsOnTheOldestWaitingText()
{
    _output->say(QStringLiteral("one"));
    _output->say(QStringLiteral("two"));
    _output->say(QStringLiteral("three"));
    QCOMPARE(_output->spoken, QStringList{"one"});
    _output->finishSpeaking();
    QCOMPARE(_output->spoken, (QStringList{"one", "two"}));
    _output->finishSpeaking();
    QCOMPARE(_output->spoken, (QStringList{"one", "two", "three"}));
    _output->finishSpeaking();
    QCOMPARE(_output->spoken.size(), 3);
}

void AudioOutputTest::twentySecondTextPushesOutTheOldest()
{
    _output->say(QStringLiteral("speaking"));
    // One text is being spoken and maxWaitingTexts + 2 more are said. Only "text 1" is missing
    // from the expected list, so maxWaitingTexts + 1 texts can wait. With a limit of 20, 22 are
    // said and "text 2" to "text 22" are spoken.
    constexpr int distinctTexts = AudioOutput::maxWaitingTexts + 2;
    for (int i = 1; i <= distinctTexts; ++i) {
        _output->say(QStringLiteral("text %1").arg(i));
    }
    for (int i = 0; i < distinctTexts; ++i) {
        _output->finishSpeaking();
    }
    QStringList expected{"speaking"};
    for (int i = 2; i <= distinctTexts; ++i) {
        expected.append(QStringLiteral("text %1").arg(i));
    }
    QCOMPARE(_output->spoken, expected);
}

void AudioOutputTest::mutedTextIsNeitherSpokenNorQueued()
{
    _output->say(QStringLiteral("speaking"));
    audioMuted()->setRawValue(true);
    _output->say(QStringLiteral("muted while speaking"));
    // Makes the engine ready while still muted, so the next say() tests the path without a queue.
    _output->finishSpeaking();
    _output->say(QStringLiteral("muted while ready"));
    audioMuted()->setRawValue(false);
    // With sound back on, a text queued during the mute would be spoken at this point.
    _output->finishSpeaking();
    QCOMPARE(_output->spoken, QStringList{"speaking"});
}

// Flite synthesises without a sound server and, without a sound device,
// goes back to Ready once it finds no output: the queue runs on the real
// engine's own state changes.
void AudioOutputTest::realEngineSpeaksWaitingTextsInTurn()
{
    RecordingAudioOutput output;
    output.say(QStringLiteral("Mode RTL"));
    output.say(QStringLiteral("Timeout 2500ms"));
    output.say(QStringLiteral("Timeout 2500ms"));
    output.say(QStringLiteral("PREARM: Check fence"));
    const QStringList expected{"Mode Return To Launch", "Timeout 2 seconds", "pre arm: Check fence"};
    QTRY_COMPARE_WITH_TIMEOUT(output.spoken, expected, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(output.findChild<QTextToSpeech*>()->state() != QTextToSpeech::Speaking, 60000);
    // The first comparison ends as soon as the list matches. Comparing again once the engine has
    // stopped speaking catches a text that was spoken once too often.
    QCOMPARE(output.spoken, expected);
}

TAV_REGISTER_APP_TEST(AudioOutputTest)

#include "AudioOutputTest.moc"
