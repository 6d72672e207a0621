#pragma once

#include "FactPanelController.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(SyslinkComponentControllerLog)

// The controller of a Crazyflie's Syslink radio page: channel, data rate
// and the 64-bit radio address, kept in four vehicle parameters.
class SyslinkComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(int radioChannel READ radioChannel WRITE setRadioChannel NOTIFY radioChannelChanged)
    Q_PROPERTY(QString radioAddress READ radioAddress WRITE setRadioAddress NOTIFY radioAddressChanged)
    Q_PROPERTY(int radioRate READ radioRate WRITE setRadioRate NOTIFY radioRateChanged)
    Q_PROPERTY(QStringList radioRates READ radioRates CONSTANT)
    Q_PROPERTY(Vehicle* vehicle READ vehicle CONSTANT)

public:
    SyslinkComponentController();

    int radioChannel();
    QString radioAddress();
    int radioRate();
    QStringList radioRates() const { return _rates; }
    Vehicle* vehicle() const { return _vehicle; }

    void setRadioChannel(int channel);
    void setRadioAddress(const QString& text);
    void setRadioRate(int rate);

    Q_INVOKABLE void resetDefaults();

signals:
    void radioChannelChanged();
    void radioAddressChanged();
    void radioRateChanged();

private slots:
    void _channelChanged(QVariant value);
    void _addressChanged(QVariant value);
    void _rateChanged(QVariant value);

private:
    // The parameter's fact, or null when the vehicle lacks it.
    Fact* _fact(const QString& name);

    QStringList _rates;
};
