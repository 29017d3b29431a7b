#pragma once

// The OSC server through which a peer on the network drives the running
// plugin: UDP and TCP (OSC 1.0's stream, each packet after its length as
// a 32-bit big-endian number) on one port, on the loopback addresses
// unless another address is named.  OSC has no authentication: whoever
// reaches the port drives the plugin.  It never blocks and runs on the
// front end's main loop: each update takes what arrived, answers it (see
// osc_handler.hpp), and sends every subscriber the controls that changed
// since the last update.  What a peer sends is bounded: a packet of at
// most 64 KiB, at most 16 TCP peers and 64 subscribers, at most 256
// datagrams and 256 stream packets handled per update.  Main thread only, with the host open.
//
// Statuses: null for failure, with the reason given.

#include <string>

struct Host;
struct OscServer;

/// Listen at `port` (1 to 65535) on `address` (a name or a numeric
/// address; null for the loopback addresses, IPv4 and IPv6, wherever
/// they exist).  Returns the server, or null with the reason in `*why`
/// when nothing could listen there.
OscServer* osc_server_new(const char* address, const char* port, std::string* why);

/// Start the server that the host's options ask for (--osc-port, with
/// --osc-host), and say where it listens.  Returns 0 and sets `*server`
/// (null when none was asked for), or 1 after logging why it could not
/// listen.
int osc_server_start(Host* host, OscServer** server);

/// Close every socket and free the server; null does nothing.
void osc_server_free(OscServer* server);

/// Take what peers sent, answer it, and send the subscribers the controls
/// that changed; for each periodic update.
void osc_server_update(OscServer* server, Host* host);
