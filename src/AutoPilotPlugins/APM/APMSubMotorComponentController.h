#pragma once

#include "FactPanelController.h"

#include <QString>

// The controller of the ArduSub motor page: collects what the vehicle says
// about its thrusters while it runs motor detection.
class APMSubMotorComponentController : public FactPanelController {
    Q_OBJECT
    Q_PROPERTY(QString motorDetectionMessages READ motorDetectionMessages NOTIFY motorDetectionMessagesChanged)

public:
    APMSubMotorComponentController();

    QString motorDetectionMessages() const { return _motorDetectionMessages; }

signals:
    void motorDetectionMessagesChanged();

public slots:
    void handleNewMessages(int uasid, int componentid, int severity, const QString& text);

private:
    QString _motorDetectionMessages;
};
