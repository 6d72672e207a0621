/*
 * Holds no copy of the radio settings: the getters read the vehicle's parameters when asked and
 * the setters write straight to them. The constructor subscribes to the changes of the four
 * parameters, and the slots turn these into the page's notify signals, so a setter need not emit
 * one itself. A parameter that the vehicle lacks reads as 0 and ignores writes.
 */
#include "SyslinkComponentController.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <array>

TAV_LOGGING_CATEGORY(SyslinkComponentControllerLog, "SyslinkComponentControllerLog")

namespace {

constexpr int addressWordBits = 32;
constexpr quint64 lowerWordMask = 0xFFFFFFFFu;

const QString channelParameter = QStringLiteral("SLNK_RADIO_CHAN");
const QString rateParameter = QStringLiteral("SLNK_RADIO_RATE");
const QString addressUpperParameter = QStringLiteral("SLNK_RADIO_ADDR1");
const QString addressLowerParameter = QStringLiteral("SLNK_RADIO_ADDR2");

} // namespace

// The position in this list is the value of the rate parameter, since setRadioRate() writes the
// index as it is; reordering the texts would change which rate is set.
SyslinkComponentController::SyslinkComponentController()
    : _rates({QStringLiteral("750Kb/s"), QStringLiteral("1Mb/s"), QStringLiteral("2Mb/s")})
{
    const auto watch = [this](const QString& name, void (SyslinkComponentController::*slot)(QVariant)) {
        if (Fact* fact = getParameterFact(ParameterManager::defaultComponentId, name)) {
            connect(fact, &Fact::valueChanged, this, slot);
        }
    };
    // Both address parameters lead to one slot, because either half changes the single address
    // shown.
    watch(channelParameter, &SyslinkComponentController::_channelChanged);
    watch(rateParameter, &SyslinkComponentController::_rateChanged);
    watch(addressUpperParameter, &SyslinkComponentController::_addressChanged);
    watch(addressLowerParameter, &SyslinkComponentController::_addressChanged);
}

Fact* SyslinkComponentController::_fact(const QString& name)
{
    return getParameterFact(ParameterManager::defaultComponentId, name, false);
}

int SyslinkComponentController::radioChannel()
{
    Fact* fact = _fact(channelParameter);
    return fact != nullptr ? int(fact->rawValue().toUInt()) : 0;
}

void SyslinkComponentController::setRadioChannel(int channel)
{
    if (Fact* fact = _fact(channelParameter)) {
        fact->forceSetRawValue(channel);
    }
}

QString SyslinkComponentController::radioAddress()
{
    Fact* upper = _fact(addressUpperParameter);
    Fact* lower = _fact(addressLowerParameter);
    // Each half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
    // undefined. Upper 0x12 and lower 0x3456789A give 123456789a, without a prefix or leading
    // zeros.
    const quint64 address = (quint64(upper != nullptr ? upper->rawValue().toUInt() : 0) << addressWordBits) |
                            quint64(lower != nullptr ? lower->rawValue().toUInt() : 0);
    return QString::number(address, Tav::hexBase);
}

void SyslinkComponentController::setRadioAddress(const QString& text)
{
    // Text that is no hexadecimal number writes address 0.
    const quint64 address = text.toULongLong(nullptr, Tav::hexBase);
    // Splits the number the way radioAddress() joins it: 0x123456789A goes out as upper 0x12 and
    // lower 0x3456789A.
    if (Fact* upper = _fact(addressUpperParameter)) {
        upper->setRawValue(quint32(address >> addressWordBits));
    }
    if (Fact* lower = _fact(addressLowerParameter)) {
        lower->setRawValue(quint32(address & lowerWordMask));
    }
}

int SyslinkComponentController::radioRate()
{
    Fact* fact = _fact(rateParameter);
    return fact != nullptr ? fact->rawValue().toInt() : 0;
}

void SyslinkComponentController::setRadioRate(int rate)
{
    // With three rates only 0 to 2 pass; -1, which a selector without a selection may give, is
    // dropped.
    if (rate < 0 || rate >= _rates.count() || rate == radioRate()) {
        return;
    }
    if (Fact* fact = _fact(rateParameter)) {
        fact->setRawValue(rate);
    }
}

void SyslinkComponentController::resetDefaults()
{
    for (const QString& name : {channelParameter, rateParameter, addressUpperParameter, addressLowerParameter}) {
        if (Fact* fact = _fact(name)) {
            fact->setRawValue(fact->rawDefaultValue());
        }
    }
}

void SyslinkComponentController::_channelChanged(QVariant /*value*/)
{
    emit radioChannelChanged();
}

void SyslinkComponentController::_addressChanged(QVariant /*value*/)
{
    emit radioAddressChanged();
}

void SyslinkComponentController::_rateChanged(QVariant /*value*/)
{
    emit radioRateChanged();
}
