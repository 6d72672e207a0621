/*
 * Pairs a parameter's fact with its label for display outside the channel table. The fact belongs
 * to others and is null when the vehicle lacks the parameter.
 */
#pragma once

#include <QObject>
#include <QString>

class Fact;

namespace Mixer {

class ConfigParameter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)

public:
    ConfigParameter(QObject* parent, Fact* fact, const QString& label, bool advanced);

    QString label() const { return _label; }
    Fact* fact() const { return _fact; }
    bool advanced() const { return _advanced; }

private:
    Fact* _fact;
    QString _label;
    bool _advanced;
};

} // namespace Mixer
