#pragma once

#include "TavTool.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTextToSpeech>

Q_DECLARE_LOGGING_CATEGORY(AudioOutputLog)

// Speaks short announcements through the platform's text-to-speech engine.
// Texts said while the engine speaks wait in a short queue.
class AudioOutput : public TavTool
{
    Q_OBJECT

public:
    AudioOutput(TavApplication* app, TavToolbox* toolbox);

    // The text as the engine is to pronounce it: abbreviations, signs,
    // decimal points, metres and millisecond durations spelled out.
    static QString _rewriteForSpeech(const QString& text);
    // The first millisecond value of the text ("2500ms") and its number,
    // 0 when the number does not fit an int.
    static bool _findMilliseconds(const QString& text, QString& match, int& number);

    // More texts than this waiting push out the oldest.
    static constexpr int maxWaitingTexts = 20;

public slots:
    // Announces the text to the user.
    void say(const QString& text);

protected:
    // The seam to the engine: what the engine is doing and what it gets.
    virtual QTextToSpeech::State _engineState() const;
    virtual void _speak(const QString& text);

protected slots:
    void _stateChanged(QTextToSpeech::State state);

private:
    QTextToSpeech* _engine = nullptr;
    QStringList _waitingTexts;
};
