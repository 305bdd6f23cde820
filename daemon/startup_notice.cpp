// Lines from the daemon's start (such as a rebuilt index) for the next command a user runs.
#include "daemon/startup_notice.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/daemon_connection.h"
#include "foundation/streams/t_buffer.h"
#include "results/results_log.h"

namespace {

std::mutex noticeLock;
std::vector<std::string> pending;
// Read without the lock by every request: set only while a notice waits.
std::atomic<bool> waiting{false};

}  // namespace

void KADAddStartupNotice(const std::string& text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> hold(noticeLock);
    pending.push_back(text);
    waiting.store(true);
}

bool KADSendStartupNotice(KADConnection& connection)
{
    if (!waiting.load(std::memory_order_relaxed) || connection.ClientFlag() != 1)
        return false;
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> hold(noticeLock);
        if (pending.empty())
            return false;
        texts.swap(pending);
        waiting.store(false);
    }
    ResultsLog lines;
    for (const std::string& text : texts)
        lines.AddMessage(ResultsLog::MessageKind::Warning, text.c_str());
    TBuffer note;
    note.WriteUInt32(static_cast<std::uint32_t>(KADProtocol::ConnectionLinesId));
    lines.WriteTo(note, 0);
    if (connection.SendNote(static_cast<std::int32_t>(KADNoteType::ResultLines), note.Data(),
                            static_cast<std::size_t>(note.DataLength())))
        return true;
    // Lost with its connection: the next command is told instead.
    std::lock_guard<std::mutex> hold(noticeLock);
    pending.insert(pending.begin(), texts.begin(), texts.end());
    waiting.store(true);
    return false;
}
