/*
 * Turns announcements into pronounceable text and passes them to the text-to-speech engine one at
 * a time. say drops the text when audio is muted, speaks it at once when the engine is not
 * speaking, and otherwise queues it. The engine's own state changes drain the queue: each change
 * to Ready speaks the oldest waiting text. Rewriting happens before queueing, so texts wait in
 * their spoken form.
 */
#include "AudioOutput.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QRegularExpression>

TAV_LOGGING_CATEGORY(AudioOutputLog, "AudioOutputLog")

namespace {

struct SpokenForm {
    const char* written;
    const char* spoken;
};

// Autopilot abbreviations the engine would spell out letter by letter.
// The plain RTL is handled apart: it must not turn up inside AUTO_RTL.
constexpr SpokenForm beforeReturnToLaunch[] = {
    {"ERR ", "error "},
    {"ERR:", "error."},
    {"POSCTL", "Position Control"},
    {"ALTCTL", "Altitude Control"},
};
// Surrounding spaces keep an entry from matching inside longer words: " id " leaves "idle" and
// "valid" alone.
constexpr SpokenForm afterReturnToLaunch[] = {
    {"ACCEL ", "accelerometer "},
    {"RC_MAP_MODE_SW", "RC mode switch"},
    {"REJ.", "Rejected"},
    {"WP", "way point"},
    {"CMD", "command"},
    {"COMPID", "component eye dee"},
    {" params ", " parameters "},
    {" id ", " eye dee "},
    {" ADSB ", " Hey Dee Ess Bee "},
    {" EKF ", " Eee Kay Eff "},
    {"PREARM", "pre arm"},
    {"PITOT", "pee toe"},
};

void replaceIgnoringCase(QString& text, const QString& written, const QString& spoken)
{
    if (text.contains(written, Qt::CaseInsensitive)) {
        text.replace(written, spoken, Qt::CaseInsensitive);
    }
}

template <std::size_t N>
void replaceAll(QString& text, const SpokenForm (&forms)[N])
{
    for (const SpokenForm& form : forms) {
        replaceIgnoringCase(text, QLatin1String(form.written), QLatin1String(form.spoken));
    }
}

// Replaces the group of the first match and searches the changed text again
// from its start, until nothing matches. Each replacement removes what the
// pattern needs, so the loop ends.
void replaceGroupRepeatedly(QString& text, const QRegularExpression& pattern, int group, const QString& word)
{
    for (QRegularExpressionMatch match = pattern.match(text); match.hasMatch(); match = pattern.match(text)) {
        text.replace(match.capturedStart(group), match.capturedLength(group), word);
    }
}

QString plural(int count)
{
    return count > 1 ? QStringLiteral("s") : QString();
}

// Speaks whole seconds and cuts off the remainder: 2500 gives "2 seconds", 60000 gives "1 minute"
// and 125000 gives "2 minutes and 5 seconds".
QString durationPhrase(int milliseconds)
{
    constexpr int msPerSecond = 1000;
    constexpr int msPerMinute = 60000;
    if (milliseconds < msPerMinute) {
        const int seconds = milliseconds / msPerSecond;
        return AudioOutput::tr("%1 second%2").arg(seconds).arg(plural(seconds));
    }
    const int minutes = milliseconds / msPerMinute;
    const int seconds = (milliseconds % msPerMinute) / msPerSecond;
    if (seconds == 0) {
        return AudioOutput::tr("%1 minute%2").arg(minutes).arg(plural(minutes));
    }
    return AudioOutput::tr("%1 minute%2 and %3 second%4")
        .arg(minutes)
        .arg(plural(minutes))
        .arg(seconds)
        .arg(plural(seconds));
}

} // namespace

AudioOutput::AudioOutput(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _engine(new QTextToSpeech(this))
{
    // Registering the enum by name lets the engine state travel through queued connections.
    qRegisterMetaType<QTextToSpeech::State>("QTextToSpeech::State");
    connect(_engine, &QTextToSpeech::stateChanged, this, &AudioOutput::_stateChanged);
}

void AudioOutput::say(const QString& text)
{
    qCDebug(AudioOutputLog) << "say" << text;
    if (_toolbox->settingsManager()->appSettings()->audioMuted()->rawValue().toBool()) {
        return;
    }
    const QString spoken = _rewriteForSpeech(text);
    if (_engineState() != QTextToSpeech::Speaking) {
        _speak(spoken);
        return;
    }
    // The comparison is between spoken forms, so two spellings that sound alike, such as "WP 3"
    // and "way point 3", wait only once.
    if (_waitingTexts.contains(spoken)) {
        return;
    }
    // Dropping from the front keeps the newest announcements when texts arrive faster than they
    // are spoken.
    if (_waitingTexts.size() > maxWaitingTexts) {
        _waitingTexts.removeFirst();
    }
    _waitingTexts.append(spoken);
}

QTextToSpeech::State AudioOutput::_engineState() const
{
    return _engine->state();
}

void AudioOutput::_speak(const QString& text)
{
    _engine->say(text);
}

void AudioOutput::_stateChanged(QTextToSpeech::State state)
{
    if (state != QTextToSpeech::Ready || _waitingTexts.isEmpty()) {
        return;
    }
    _speak(_waitingTexts.takeFirst());
}

QString AudioOutput::_rewriteForSpeech(const QString& text)
{
    QString spoken = text;
    replaceAll(spoken, beforeReturnToLaunch);
    if (spoken.contains(QLatin1String("AUTO_RTL"), Qt::CaseInsensitive)) {
        replaceIgnoringCase(spoken, QStringLiteral("AUTO_RTL"), QStringLiteral("auto Return To Launch"));
    } else {
        replaceIgnoringCase(spoken, QStringLiteral("RTL"), QStringLiteral("Return To Launch"));
    }
    replaceAll(spoken, afterReturnToLaunch);

    // Each pattern works on the result of the one before. "-12.5 m" becomes " negative 12.5 m",
    // then " negative 12 point 5 m", and the last pattern turns the m into " meters". That one
    // wants a non-letter or the end of the text after the m, so "500ms" and "5 mph" pass it
    // untouched.
    static const QRegularExpression negativeNumber(QStringLiteral("(-)[0-9]*\\.?[0-9]"));
    static const QRegularExpression decimalPoint(QStringLiteral("([0-9]+)(\\.)([0-9]+)"));
    static const QRegularExpression metres(QStringLiteral("[0-9]*\\.?[0-9]\\s?(m)([^A-Za-z]|$)"));
    replaceGroupRepeatedly(spoken, negativeNumber, 1, tr(" negative "));
    replaceGroupRepeatedly(spoken, decimalPoint, 2, tr(" point "));
    replaceGroupRepeatedly(spoken, metres, 1, tr(" meters"));

    QString match;
    int milliseconds = 0;
    constexpr int longestUnspokenMs = 1000;
    // The value is looked up in the original text but replaced in the rewritten one, which works
    // because the steps above leave a run of digits followed by "ms" as it is. Values up to 1000
    // stay as written.
    if (_findMilliseconds(text, match, milliseconds) && milliseconds > longestUnspokenMs) {
        spoken.replace(match, durationPhrase(milliseconds));
    }
    return spoken;
}

bool AudioOutput::_findMilliseconds(const QString& text, QString& match, int& number)
{
    static const QRegularExpression milliseconds(QStringLiteral("([0-9]+ms)"));
    const QRegularExpressionMatch found = milliseconds.match(text);
    if (!found.hasMatch()) {
        return false;
    }
    match = found.captured(1);
    bool ok = false;
    // chopped(2) removes the "ms". The 0 for a number too large for an int stays under the
    // caller's limit, so such a value is not turned into a duration.
    number = match.chopped(2).toInt(&ok);
    if (!ok) {
        number = 0;
    }
    return true;
}
