#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class SimulatedComponent;

// The settings of a simulated camera over the extended-parameter protocol.
// It lists its settings on request and answers single reads, except for the
// values a test holds back; each write is recorded and answered with the
// acknowledgement the test chose for that setting (accepted by default).
// Acknowledgements may come late (held until the test releases them, in
// order) and twice (the copy behind the original, as over a slower route).
class SimulatedCameraParameters : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    enum class Answer { Accept, AcceptOther, InProgress, Fail, Unsupported, None };

    struct Setting
    {
        QString name;
        uint8_t type = MAV_PARAM_EXT_TYPE_UINT8;
        // The value field as sent, 128 bytes.
        QByteArray value;
    };

    explicit SimulatedCameraParameters(SimulatedComponent& component);

    void setSettings(const QList<Setting>& settings);
    QByteArray value(const QString& name) const { return _settings.value(name).value; }
    void holdBack(const QString& name, bool held);
    // AcceptOther and Unsupported answer with the value given; the others carry the written one.
    void setAnswer(const QString& name, Answer answer, const QByteArray& value = QByteArray());
    void holdAnswers(bool held) { _answersHeld = held; }
    void setDuplicateAnswers(bool duplicate) { _duplicateAnswers = duplicate; }
    // Sends the oldest acknowledgements held, all when count is negative.
    void releaseAnswers(int count = -1);

    const QList<mavlink_param_ext_set_t>& writes() const { return _writes; }
    const QList<QString>& reads() const { return _reads; }
    int listRequests() const { return _listRequests; }

    void handleMessage(const mavlink_message_t& message) override;

signals:
    void listRequested();
    void readRequested(const QString& name);
    void written(const QString& name);

private:
    struct Reply
    {
        Answer answer = Answer::Accept;
        QByteArray value;
    };

    void _sendValue(const Setting& setting, int index);
    void _handleWrite(const mavlink_param_ext_set_t& set);
    void _answer(const mavlink_param_ext_ack_t& ack);

    SimulatedComponent& _component;
    QMap<QString, Setting> _settings;
    QList<QString> _order;
    QSet<QString> _heldBack;
    QMap<QString, Reply> _replies;
    QList<mavlink_param_ext_set_t> _writes;
    QList<QString> _reads;
    int _listRequests = 0;
    bool _answersHeld = false;
    bool _duplicateAnswers = false;
    QList<mavlink_param_ext_ack_t> _heldAnswers;
};
