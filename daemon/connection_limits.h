// What one client may hold of the daemon: idle time, connection count, payload memory; from kaddaemon.cfg.
#pragma once

#include <cstddef>
#include <string>

struct KADConnectionLimits {
    // "connection-idle-timeout": seconds a connection that holds nothing may
    // stay silent before it is closed. The utility reconnects by itself on
    // its next request, so a quiet client loses nothing.
    int idleSeconds = 900;
    // "max-connections": connections served at once; 0 lets the descriptor
    // limit decide. At the limit the quiet connection heard from longest ago
    // goes (one still in its handshake first) to make room for a new one.
    std::size_t maxConnections = 0;
    // "request-memory-budget": bytes of request payloads held at once, across
    // every connection, beyond each request's small own allowance.
    std::size_t payloadBudget = 256u * 1024 * 1024;
    // "command-host-silence": seconds a command host may stay silent before
    // it is taken for gone and its connection closed; one that falls silent
    // with a question outstanding is ended and its question asked again of
    // another host.
    int hostSilenceSeconds = 20;
};

class SoupHandle;

// The "max-connections" bounds (0 stands for the default): the file's range
// and the cap's floor and ceiling are one.
constexpr std::size_t KADFewestConnections = 8;
constexpr std::size_t KADMostConnections = 65536;

// Reads the keys from the text soup of kaddaemon.cfg; a missing key keeps
// the default. Values are taken as they stand: the file's one reader
// (KADLoadDaemonConfig, daemon_config.cpp, which holds every key's range)
// has removed each value out of its key's range before.
KADConnectionLimits KADConnectionLimitsFrom(const SoupHandle& config);

// Raises the soft limit on open descriptors to the hard one, so that the
// connection count is bounded by our own limit and not by a low default;
// gives the soft limit now in force.
std::size_t KADRaiseDescriptorLimit();

// The connections that fit: the configured count (or a default) within
// what the descriptors leave after the daemon's own files.
std::size_t KADConnectionCap(std::size_t configured, std::size_t descriptorLimit);
