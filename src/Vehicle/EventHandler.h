#pragma once

#include "MAVLinkLib.h"
#include "libevents/HealthAndArmingChecks.h"
#include "libevents/ParsedEvent.h"

#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace events {
class EventReceiver;
namespace parser {
class Parser;
}
} // namespace events

Q_DECLARE_LOGGING_CATEGORY(EventsLog)
Q_DECLARE_METATYPE(QSharedPointer<events::parser::ParsedEvent>)

// The events client of one vehicle component: receives its events in
// sequence, decodes them through the component's events metadata (events
// that arrive before it wait for it) and collects its health and arming
// checks. GUI thread.
class EventHandler : public QObject
{
    Q_OBJECT

public:
    using HandleEventCallback = std::function<void(std::unique_ptr<events::parser::ParsedEvent> event)>;
    using SendRequestCallback = std::function<void(const mavlink_request_event_t& request)>;

    // Events kept while no metadata is known: an arrival that finds more
    // waiting empties the list first.
    static constexpr int maxPendingEvents = 50;

    EventHandler(QObject* parent, const QString& profile, HandleEventCallback handleEventCallback,
                 SendRequestCallback sendRequestCallback, uint8_t ownSystemId, uint8_t ownComponentId,
                 uint8_t systemId, uint8_t componentId);
    ~EventHandler() override;

    // EVENT, CURRENT_EVENT_SEQUENCE and RESPONSE_EVENT_ERROR of this component.
    void handleEvents(const mavlink_message_t& message);
    // An event delivered in order by the receiver.
    void gotEvent(const mavlink_event_t& event);
    // Loads an events metadata JSON file, then decodes the events that waited for it.
    void setMetadata(const QString& metadataJsonFileName);

    // The navigation-mode group holding the custom mode; -1 when none does.
    int getModeGroup(int32_t customMode) const;

    // Whether the metadata lists the health and arming check protocol for this component.
    bool healthAndArmingChecksSupported() const;
    // True for good once a burst of checks completed.
    bool healthAndArmingChecksValid() const { return _healthAndArmingChecksValid; }
    const events::HealthAndArmingChecks::Results& healthAndArmingCheckResults() const;

signals:
    void healthAndArmingChecksUpdated();

private:
    void _setFormatHooks(const QString& profile);

    HandleEventCallback _handleEventCallback;
    uint8_t _componentId = 0;
    QTimer* _timer = nullptr;
    std::unique_ptr<events::parser::Parser> _parser;
    std::unique_ptr<events::HealthAndArmingChecks> _healthAndArmingChecks;
    std::unique_ptr<events::EventReceiver> _receiver;
    bool _healthAndArmingChecksValid = false;
    QList<mavlink_event_t> _pendingEvents;
};
