// Result lines the daemon sends for no one request, kept until the running command shows them.
#include "assetdb/kad_daemon_lines.h"

#include <memory>
#include <mutex>

#include "foundation/streams/t_buffer.h"
#include "results/results_log.h"

namespace {

struct KeptLines {
    std::mutex lock;
    std::unique_ptr<ResultsLog> lines;
};

KeptLines& Kept()
{
    static KeptLines kept;
    return kept;
}

}  // namespace

void KADKeepDaemonLines(TBuffer& payload)
{
    KeptLines& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.lines == nullptr)
        kept.lines = std::make_unique<ResultsLog>();
    kept.lines->ReadFrom(payload);
}

void KADMoveDaemonLines(ResultsLog& into)
{
    std::unique_ptr<ResultsLog> lines;
    {
        KeptLines& kept = Kept();
        std::lock_guard<std::mutex> hold(kept.lock);
        lines.swap(kept.lines);
    }
    if (lines == nullptr)
        return;
    // Through the wire form: it appends, where a copy would replace.
    TBuffer wire;
    lines->WriteTo(wire, 0);
    wire.Rewind();
    into.ReadFrom(wire);
}
