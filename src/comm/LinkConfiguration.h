#pragma once

#include "LinkInterface.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The persistent description of one connection. Each link kind adds its own
// settings in a subclass; the base holds what every kind shares.
class LinkConfiguration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(LinkInterface* link READ link NOTIFY linkChanged)
    Q_PROPERTY(LinkType linkType READ type CONSTANT)
    Q_PROPERTY(bool dynamic READ isDynamic WRITE setDynamic NOTIFY dynamicChanged)
    Q_PROPERTY(bool autoConnect READ isAutoConnect WRITE setAutoConnect NOTIFY autoConnectChanged)
    Q_PROPERTY(QString settingsURL READ settingsURL CONSTANT)
    Q_PROPERTY(QString settingsTitle READ settingsTitle CONSTANT)
    Q_PROPERTY(bool highLatency READ isHighLatency WRITE setHighLatency NOTIFY highLatencyChanged)

public:
    // TypeLast is the number of kinds; no configuration has it.
    enum class LinkType {
        TypeSerial = 0,
        TypeUdp = 1,
        TypeTcp = 2,
        TypeLogReplay = 3,
        TypeLast = 4,
    };
    Q_ENUM(LinkType)

    // The settings group under which the link manager saves every configuration.
    static constexpr const char* settingsRoot = "LinkConfigurations";

    explicit LinkConfiguration(const QString& name);
    // Copies the base fields, the link reference included.
    LinkConfiguration(const LinkConfiguration& source);

    QString name() const { return _name; }
    // The open link, or null when none is open or it no longer exists.
    LinkInterface* link() const { return _link.lock().get(); }
    bool isDynamic() const { return _dynamic; }
    bool isAutoConnect() const { return _autoConnect; }
    bool isHighLatency() const { return _highLatency; }

    // The setters always signal, also when the value is unchanged: QML
    // editors rely on the echo.
    void setName(const QString& name);
    void setDynamic(bool dynamic);
    void setAutoConnect(bool autoConnect);
    void setHighLatency(bool highLatency);
    // An empty pointer clears the reference. The configuration never keeps
    // its link alive.
    void setLink(const SharedLinkInterfacePtr& link);

    virtual LinkType type() const = 0;
    virtual void loadSettings(QSettings& settings, const QString& root) = 0;
    virtual void saveSettings(QSettings& settings, const QString& root) const = 0;
    virtual QString settingsURL() const = 0;
    virtual QString settingsTitle() const = 0;
    virtual void copyFrom(const LinkConfiguration* source);

    // A free-standing copy of the same kind with all its settings, or null
    // for a kind that has no configuration class.
    static LinkConfiguration* duplicateSettings(const LinkConfiguration* source);

signals:
    void nameChanged(const QString& name);
    void dynamicChanged();
    void autoConnectChanged();
    void highLatencyChanged();
    void linkChanged();

protected:
    // A port from a saved configuration (inside its group). Outside 1 to
    // 65535 it is refused with a warning rather than wrapped to another
    // port; 0 passes for a listening port, where the system picks one.
    enum class PortUse { Listening, Target };
    static std::optional<quint16> _savedPort(const QSettings& settings, const QString& key, PortUse use);

private:
    std::weak_ptr<LinkInterface> _link;
    QString _name;
    bool _dynamic = false;
    bool _autoConnect = false;
    bool _highLatency = false;
};

using SharedLinkConfigurationPtr = std::shared_ptr<LinkConfiguration>;
