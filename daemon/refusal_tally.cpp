// Connections refused for their owner, counted as they come and told in the log at most once per interval.
#include "daemon/refusal_tally.h"

#include "daemon/daemon_log.h"

namespace {

constexpr const char* RefusalLine = "connection refused: its owner is another user or cannot be found";

}  // namespace

void KADRefusalTally::Tell(KADDaemonLog& log, std::chrono::steady_clock::time_point now, bool final)
{
    std::lock_guard<std::mutex> hold(lock);
    // Nothing counted means no line, even for the final call.
    if (refused.load(std::memory_order_relaxed) == 0)
        return;
    // A line is written at most once per interval, but the very first count is told at once and a
    // final call is never held back.
    if (told && now - lastLine < interval && !final)
        return;
    // The count is taken and cleared in one step, so a Count from an accepting thread lands in
    // this line or the next, never lost.
    const std::uint64_t count = refused.exchange(0, std::memory_order_relaxed);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - lastLine);
    // Before any line, lastLine is still its default, so the seconds are left out.
    if (count == 1)
        log.Write("%s", RefusalLine);
    else if (!told)
        log.Write("%s (%llu connections)", RefusalLine, static_cast<unsigned long long>(count));
    else
        log.Write("%s (%llu connections in %lld s)", RefusalLine, static_cast<unsigned long long>(count),
                  static_cast<long long>(seconds.count()));
    lastLine = now;
    told = true;
}
