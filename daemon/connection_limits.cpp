// What one client may hold of the daemon: idle time, connection count, payload memory; from kaddaemon.cfg.
#include "daemon/connection_limits.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

#include "soup/soup_handle.h"

namespace {

// Each connection has a reader thread; this many threads is still cheap.
constexpr std::size_t DefaultMaxConnections = 4096;
// Descriptors kept for the index, copied files, web results and hosts.
constexpr std::size_t DescriptorsKept = 256;

}  // namespace

KADConnectionLimits KADConnectionLimitsFrom(const SoupHandle& config)
{
    KADConnectionLimits limits;
    limits.idleSeconds = config.GetNamedTagAsInt(Zel::PString("connection-idle-timeout"), limits.idleSeconds);
    limits.maxConnections = static_cast<std::size_t>(
        config.GetNamedTagAsInt(Zel::PString("max-connections"), static_cast<std::int32_t>(limits.maxConnections)));
    limits.payloadBudget = static_cast<std::size_t>(config.GetNamedTagAsInt(
        Zel::PString("request-memory-budget"), static_cast<std::int32_t>(limits.payloadBudget)));
    limits.hostSilenceSeconds =
        config.GetNamedTagAsInt(Zel::PString("command-host-silence"), limits.hostSilenceSeconds);
    return limits;
}

std::size_t KADRaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > KADMostConnections + DescriptorsKept)
        return KADMostConnections + DescriptorsKept;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t KADConnectionCap(std::size_t configured, std::size_t descriptorLimit)
{
    std::size_t wanted = configured != 0 ? configured : DefaultMaxConnections;
    std::size_t fit = descriptorLimit > DescriptorsKept + KADFewestConnections ? descriptorLimit - DescriptorsKept
                                                                               : KADFewestConnections;
    return std::min(wanted, fit);
}
