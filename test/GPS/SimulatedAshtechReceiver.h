#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

class QTimer;
class SimulatedPtyLink;

// A Trimble MB-Two speaking the Ashtech command set on the master side of a
// pseudo-terminal: it answers queries and set commands, streams checksummed
// position sentences, averages its position for a few sentences when asked
// and, once its correction output is on, sends RTCM3 frames.
class SimulatedAshtechReceiver : public QObject
{
    Q_OBJECT

public:
    explicit SimulatedAshtechReceiver(QObject* parent = nullptr);
    ~SimulatedAshtechReceiver() override;

    // The pseudo-terminal and the sentence stream; without it the receiver
    // only answers what answer() is given.
    bool open(QString& errorString);
    QString portName() const;

    // What the receiver says back to the bytes the ground station wrote.
    QByteArray answer(const QByteArray& written);

    void setPortLetter(char port) { _port = port; }
    void setIdentification(const QByteArray& identification) { _identification = identification; }
    // Position sentences between the start of the averaging and its end.
    void setSurveySentences(int count) { _surveySentences = count; }
    void setSurveyFails(bool fails) { _surveyFails = fails; }
    // A silent receiver neither answers nor streams; it still hears commands.
    void setSilent(bool silent) { _silent = silent; }

    static QByteArray positionSentence();
    // Three satellites in view.
    static QByteArray satellitesSentence();
    static QByteArray surveyFinished(bool failed);
    // The RTCM3 frame sizes sent in turn once corrections are on.
    static QList<int> frameSizes();

signals:
    void commandReceived(const QByteArray& command);
    void rtcmFrameSent(const QByteArray& frame);

private slots:
    void _bytesReceived(const QByteArray& bytes);
    void _stream();

private:
    static constexpr int _streamIntervalMs = 20;

    QByteArray _answerCommand(const QByteArray& command);
    void _write(const QByteArray& bytes);

    SimulatedPtyLink* _link = nullptr;
    QTimer* _streamTimer = nullptr;
    QByteArray _pendingInput;
    char _port = 'A';
    QByteArray _identification = "MB2,50,____,V1.0";
    int _surveySentences = 3;
    int _surveyLeft = -1;
    bool _surveyFails = false;
    bool _silent = false;
    bool _correctionsOn = false;
    int _framesSent = 0;
};
