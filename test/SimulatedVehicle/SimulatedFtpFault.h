#pragma once

#include "MAVLinkLib.h"

// How the simulated FTP server misbehaves towards the requests of one
// opcode. The default value is a server that behaves.
struct SimulatedFtpFault
{
    // Neither serves nor answers the request, as a vehicle that hangs.
    bool stall = false;
    // Answers with a Nak of this code instead of serving the request;
    // MAV_FTP_ERR_NONE serves it.
    MAV_FTP_ERR nak = MAV_FTP_ERR_NONE;
    // The errno that a MAV_FTP_ERR_FAILERRNO Nak carries.
    uint8_t nakErrno = 0;
    // Added to the sequence number of every answer, burst packets included.
    int sequenceOffset = 0;
    // Every answer ends after this many bytes of its 251-byte FTP packet
    // (-1: whole): the rest is zero, so a MAVLink 2 frame ends there and the
    // receiver reads zeros for it, as for any shortened MAVLink 2 payload.
    int truncatedLength = -1;
};
