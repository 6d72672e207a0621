/*
 * Holds the endpoint of a TCP link; TCPLink reads host() and port() each time it opens a socket,
 * so a change made while a link is open takes effect at the next connect.
 */
#pragma once

#include "LinkConfiguration.h"

// The host and port a TCP link connects to.
class TCPConfiguration : public LinkConfiguration
{
    Q_OBJECT
    Q_PROPERTY(quint16 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)

public:
    static constexpr quint16 defaultPort = 5760;

    explicit TCPConfiguration(const QString& name);
    TCPConfiguration(const TCPConfiguration& source);

    quint16 port() const { return _port; }
    QString host() const { return _host; }
    // Store without a signal: the editor page binds once.
    void setPort(quint16 port) { _port = port; }
    void setHost(const QString& host) { _host = host; }

    LinkType type() const override { return LinkType::TypeTcp; }
    void loadSettings(QSettings& settings, const QString& root) override;
    void saveSettings(QSettings& settings, const QString& root) const override;
    QString settingsURL() const override { return QStringLiteral("TcpSettings.qml"); }
    QString settingsTitle() const override { return tr("TCP Link Settings"); }
    void copyFrom(const LinkConfiguration* source) override;

signals:
    void portChanged();
    void hostChanged();

private:
    QString _host = QStringLiteral("0.0.0.0");
    // The type keeps the port within 0 to 65535. A wider integer passed to setPort is cut to 16
    // bits on the way in, so 65537 would be stored as 1.
    quint16 _port = defaultPort;
};
