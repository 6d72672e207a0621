#pragma once

#include <QHostAddress>

// One UDP peer. Two records are the same peer when address and port match.
struct UDPCLient {
    QHostAddress address;
    quint16 port = 0;

    bool operator==(const UDPCLient& other) const { return address == other.address && port == other.port; }
};
