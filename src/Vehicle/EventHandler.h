#pragma once

#include "HealthAndArmingCheckResults.h"
#include "MAVLinkLib.h"
#include "ParsedEvent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(EventsLog)

// The events client of one vehicle component: receives EVENT messages in
// sequence, asks for the ones it missed, reads each through the
// component's events metadata and collects the health and arming check
// reports. Events that arrive before the metadata wait for it. GUI thread.
class EventHandler : public QObject
{
    Q_OBJECT

public:
    using HandleEventCallback = std::function<void(std::unique_ptr<ParsedEvent> event)>;
    using SendRequestCallback = std::function<void(const mavlink_request_event_t& request)>;

    // Events kept while no metadata is known, and missed events asked for
    // at once; hostile sequence numbers must not grow either without limit.
    static constexpr int maxQueuedEvents = 1000;
    static constexpr int maxRequestedEvents = 100;

    EventHandler(QObject* parent, const QString& profile, HandleEventCallback handleEventCallback,
                 SendRequestCallback sendRequestCallback, uint8_t ownSystemId, uint8_t ownComponentId,
                 uint8_t systemId, uint8_t componentId);

    // EVENT, CURRENT_EVENT_SEQUENCE and RESPONSE_EVENT_ERROR of this component.
    void handleEvents(const mavlink_message_t& message);

    // Loads the events metadata JSON file, then reads the events that waited for it.
    bool setMetadata(const QString& metadataJsonFileName);

    // The navigation-mode group that contains the custom mode; -1 when none does.
    int getModeGroup(int32_t customMode) const;

    bool healthAndArmingChecksSupported() const { return _healthAndArmingChecksSupported; }
    // Valid once a complete report arrived.
    bool healthAndArmingChecksValid() const { return _healthAndArmingChecksValid; }
    const HealthAndArmingCheckResults& healthAndArmingCheckResults() const { return _healthAndArmingCheckResults; }

signals:
    void healthAndArmingChecksUpdated();

private:
    void _receiveEvent(const mavlink_event_t& event);
    void _receiveCurrentSequence(const mavlink_current_event_sequence_t& currentSequence);
    void _receiveEventError(const mavlink_response_event_error_t& eventError);
    void _requestEvents(uint16_t firstSequence, uint16_t lastSequence);
    void _process(const mavlink_event_t& event);
    std::unique_ptr<ParsedEvent> _parse(const mavlink_event_t& event) const;
    QString _applyProfile(QString text) const;
    void _collectHealthAndArmingCheck(const ParsedEvent& event);

    QString _profile;
    HandleEventCallback _handleEventCallback;
    SendRequestCallback _sendRequestCallback;
    uint8_t _ownSystemId = 0;
    uint8_t _ownComponentId = 0;
    uint8_t _systemId = 0;
    uint8_t _componentId = 0;

    // Sequence tracking.
    bool _haveSequence = false;
    uint16_t _nextSequence = 0;
    QSet<uint16_t> _requestedSequences;

    // Metadata.
    bool _metadataLoaded = false;
    QList<mavlink_event_t> _queuedEvents;
    // Events by id, each the JSON object of its definition plus its group.
    QHash<uint32_t, QJsonObject> _eventDefinitions;
    QHash<int32_t, int> _modeGroupOfCustomMode;
    bool _healthAndArmingChecksSupported = false;

    // Health and arming checks.
    bool _collectingChecks = false;
    HealthAndArmingCheckResults _pendingChecks;
    HealthAndArmingCheckResults _healthAndArmingCheckResults;
    bool _healthAndArmingChecksValid = false;
};
