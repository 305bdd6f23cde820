// Lines from the daemon's start (such as a rebuilt index) for the next command a user runs, a rebuild's kept on disk until one was told.
#include "daemon/startup_notice.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/asset_folders.h"
#include "daemon/daemon_connection.h"
#include "daemon/store_test_points.h"
#include "foundation/streams/t_buffer.h"
#include "platform/folders.h"
#include "results/results_log.h"

namespace {

// A notice far larger than this was not written by a daemon.
constexpr std::uint64_t LargestNoticeBytes = 16 << 20;

struct Pending {
    // The kept notice's lines in their wire form, as its file holds them.
    std::vector<std::uint8_t> kept;
    std::string keptPath;
    // Which kept notice this is: a newer one may be kept while an older
    // one is sent, and its file must not go with the older one's.
    std::uint64_t generation = 0;
    std::vector<std::string> added;

    bool Empty() const { return kept.empty() && added.empty(); }
};

std::mutex noticeLock;
Pending pending;
// The newest kept notice's generation (under the lock).
std::uint64_t keptGeneration = 0;
// Read without the lock by every request: set only while a notice waits.
std::atomic<bool> waiting{false};

std::vector<std::uint8_t> WireForm(const ResultsLog& lines)
{
    TBuffer wire;
    lines.WriteTo(wire, 0);
    const Zel::DynamicBuffer& bytes = wire.Buffer();
    return std::vector<std::uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetLength());
}

bool SendWireLines(KADConnection& connection, const std::vector<std::uint8_t>& wire)
{
    TBuffer note;
    note.WriteUInt32(static_cast<std::uint32_t>(KADProtocol::ConnectionLinesId));
    note.Write(wire.data(), static_cast<std::int64_t>(wire.size()));
    const Zel::DynamicBuffer& bytes = note.Buffer();
    return connection.SendNote(static_cast<std::int32_t>(KADNoteType::ResultLines), bytes.GetData(),
                               static_cast<std::size_t>(bytes.GetLength()));
}

// The kept lines, then the added ones, as one log.
std::vector<std::uint8_t> AllLines(const Pending& notice)
{
    ResultsLog lines;
    if (!notice.kept.empty()) {
        TBuffer kept;
        kept.Write(notice.kept.data(), static_cast<std::int64_t>(notice.kept.size()));
        kept.Rewind();
        lines.ReadFrom(kept);
    }
    for (const std::string& text : notice.added)
        lines.AddMessage(ResultsLog::MessageKind::Warning, text.c_str());
    return WireForm(lines);
}

}  // namespace

std::string KADStartupNoticePath(const std::string& databasePath)
{
    return databasePath + "/startup-notice.dat";
}

bool KADKeepStartupNotice(const std::string& path, const ResultsLog& lines)
{
    std::vector<std::uint8_t> wire = WireForm(lines);
    // Written under the lock, so that a command told an older notice
    // meanwhile cannot remove this one's file after it was written.
    std::lock_guard<std::mutex> hold(noticeLock);
    const bool kept = !KADAssetFaultPoint("notice", "keep") && KADWriteFileSynced(path, wire.data(), wire.size()) &&
                      Platform::SyncFolder(Platform::ParentFolder(path));
    if (!kept)
        return false;
    pending.kept.swap(wire);
    pending.keptPath = path;
    pending.generation = ++keptGeneration;
    waiting.store(true);
    return kept;
}

void KADLoadStartupNotice(const std::string& path)
{
    std::vector<std::uint8_t> wire;
    if (!KADReadWholeFile(path, wire, LargestNoticeBytes) || wire.empty())
        return;
    std::lock_guard<std::mutex> hold(noticeLock);
    pending.kept.swap(wire);
    pending.keptPath = path;
    pending.generation = ++keptGeneration;
    waiting.store(true);
}

void KADAddStartupNotice(const std::string& text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> hold(noticeLock);
    pending.added.push_back(text);
    waiting.store(true);
}

bool KADSendStartupNotice(KADConnection& connection)
{
    if (!waiting.load(std::memory_order_relaxed) || connection.ClientFlag() != 1)
        return false;
    Pending taken;
    {
        std::lock_guard<std::mutex> hold(noticeLock);
        if (pending.Empty())
            return false;
        std::swap(taken, pending);
        waiting.store(false);
    }
    if (SendWireLines(connection, AllLines(taken))) {
        // Told: a later start must not tell it again, unless a newer notice
        // was kept in the same file meanwhile.
        std::lock_guard<std::mutex> hold(noticeLock);
        // The removal lasts, or a power cut would have the next start tell
        // it again.
        if (!taken.keptPath.empty() && taken.generation == keptGeneration && unlink(taken.keptPath.c_str()) == 0)
            Platform::SyncFolder(Platform::ParentFolder(taken.keptPath));
        return true;
    }
    // Lost with its connection: the next command is told instead, before
    // anything added meanwhile.
    std::lock_guard<std::mutex> hold(noticeLock);
    if (pending.kept.empty()) {
        pending.kept.swap(taken.kept);
        pending.keptPath.swap(taken.keptPath);
        pending.generation = taken.generation;
    }
    pending.added.insert(pending.added.begin(), taken.added.begin(), taken.added.end());
    waiting.store(true);
    return false;
}

bool KADSendConnectionLines(KADConnection& connection, const ResultsLog& lines)
{
    return SendWireLines(connection, WireForm(lines));
}
