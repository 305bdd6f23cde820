// Asset-store tests: a daemon in a temporary installation, request builders and reply readers.
#include "asset_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "results/results_log.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"

// Writing the bytes leaves the read position at their end, so the rewind is what lets reads start
// from the first byte.
ReplyBuffer::ReplyBuffer(const KADBytes& bytes)
{
    WriteBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    Rewind();
}

// Writes the KUID first and then each word as an int32 in the order given; Info, for example,
// sends the id followed by the single word -1.
KADBytes KuidPayload(const KUID& id, std::initializer_list<std::int32_t> words)
{
    TBuffer buffer;
    buffer.WriteKUID(id);
    for (std::int32_t word : words)
        buffer.WriteInt32(word);
    return BytesOfBuffer(buffer);
}

// The text goes through Zel::String before being written, and the word follows it.
KADBytes TextAndWord(const std::string& text, std::int32_t word)
{
    TBuffer buffer;
    buffer.WriteString(Zel::String(text.c_str()));
    buffer.WriteInt32(word);
    return BytesOfBuffer(buffer);
}

// The folder is created first, including any missing parents, so that config.txt and the listed
// files can be written into it; each file name is taken relative to the folder.
void WriteAssetFolder(const std::string& folder, const std::string& configText,
                      const std::vector<std::pair<std::string, std::string>>& files)
{
    std::filesystem::create_directories(folder);
    WriteFileText(folder + "/config.txt", configText);
    for (const auto& file : files)
        WriteFileText(folder + "/" + file.first, file.second);
}

namespace {

// Only notes with the note tag and the result-lines word are read. Each body starts with a uint32
// transaction id, and a results log follows it.
template <class Visit>
void ForEachResultLine(const std::vector<KADTestMessage>& notes, std::optional<std::int32_t> transaction, Visit visit)
{
    for (const KADTestMessage& note : notes) {
        if (note.tag != KADProtocol::NoteTag || note.word != static_cast<std::int32_t>(KADNoteType::ResultLines))
            continue;
        ReplyBuffer buffer(note.body);
        // The id is read even when no transaction is given, because the log only starts after it.
        const auto sentUnder = static_cast<std::int32_t>(buffer.ReadUInt32(0));
        // When no transaction is given, every result-lines note passes this check.
        if (transaction && sentUnder != *transaction)
            continue;
        ResultsLog log;
        log.ReadFrom(buffer);
        for (const ResultsLogEntry& entry : log.Lines())
            visit(entry);
    }
}

}  // namespace

std::vector<std::pair<std::int32_t, std::string>> ResultLinesOf(const std::vector<KADTestMessage>& notes,
                                                                std::optional<std::int32_t> transaction)
{
    std::vector<std::pair<std::int32_t, std::string>> lines;
    ForEachResultLine(notes, transaction,
                      [&](const ResultsLogEntry& entry) { lines.emplace_back(entry.kind, entry.text.c_str()); });
    return lines;
}

// Keeps only the lines whose kind is the warning kind, in the order ResultLinesOf returns them.
std::vector<std::string> WarningLinesOf(const std::vector<KADTestMessage>& notes)
{
    std::vector<std::string> warnings;
    for (const auto& line : ResultLinesOf(notes))
        if (line.first == static_cast<std::int32_t>(ResultsLog::MessageKind::Warning))
            warnings.push_back(line.second);
    return warnings;
}

// A line matches when its text holds `text` anywhere. What is kept is the line's property value
// text, not the line's own text.
std::vector<std::string> ResultLineAssetsOf(const std::vector<KADTestMessage>& notes, const std::string& text)
{
    std::vector<std::string> assets;
    ForEachResultLine(notes, std::nullopt, [&](const ResultsLogEntry& entry) {
        if (std::string(entry.text.c_str()).find(text) != std::string::npos)
            assets.emplace_back(entry.property.GetValueText().c_str());
    });
    return assets;
}

// The user data is mounted first because the index folder lies inside it. Its own disk is 8 << 20
// = 8388608 bytes. A failed mount returns that disk's reason, and the second mount is then not
// tried.
std::string AssetStoreTest::MountSmallStoreDisk(KorvelTest::ScratchTmpfs& disk, std::size_t bytes)
{
    if (!disk.Mount(UserData(), bytes))
        return disk.Reason() + "; a small disk needs mount privilege";
    if (!indexDisk.Mount(UserData() + "/assets.tdx", 8 << 20))
        return indexDisk.Reason() + "; a second disk needs mount privilege";
    return std::string();
}

// Only the connection is closed here; the daemon is not asked to stop.
void AssetStoreTest::TearDown()
{
    client.Close();
}

// The config file is written before the daemon starts, so it is already in place at startup. A
// failed ASSERT returns from Start alone, and the test goes on unless the caller checks for fatal
// failures.
void AssetStoreTest::Start(const std::string& configText)
{
    if (!configText.empty())
        WriteFileText(UserData() + "/assets.tdx/kaddaemon.cfg", configText);
    daemon = installation.StartDaemon();
    int port = installation.WaitForPort(daemon);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
}

// This calls client.Call directly rather than the Call wrapper, and ignores the result. A daemon
// that has already ended therefore adds no failure, and the wait still reaps it.
void AssetStoreTest::Stop()
{
    KADBytes reply;
    client.Call(KADRequestCode::CloseDaemon, {}, reply);
    client.Close();
    installation.WaitForExit(daemon);
}

void AssetStoreTest::Restart()
{
    // Asked to close even when a crash point was meant to end it: a daemon
    // that lives on would wait out its idle time and keep the database from
    // the next. One that has ended answers nothing, which is as good.
    Stop();
    Start();
}

// A failed request is only recorded as a non-fatal failure, and the reply is returned as it is,
// possibly empty.
KADBytes AssetStoreTest::Call(KADRequestCode code, const KADBytes& payload, std::vector<KADTestMessage>* notes)
{
    KADBytes reply;
    EXPECT_TRUE(client.Call(code, payload, reply, notes)) << "request " << KADRequestName(code);
    return reply;
}

// Fields are read in reply order. The discarded reads must stay, or every later field shifts. The
// bits lambda packs eight bools with the first in bit 0: true, false, true and then five false
// give 5.
AssetInfo AssetStoreTest::Info(const KUID& id)
{
    ReplyBuffer reply(Call(KADRequestCode::GetAssetInfo, KuidPayload(id, {-1})));
    AssetInfo info;
    auto bits = [&reply] {
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value |= reply.ReadBool(false) ? static_cast<std::uint8_t>(1u << bit) : 0;
        return value;
    };
    info.id = reply.ReadKUID();
    info.name = reply.ReadString().c_str();
    reply.ReadString();
    info.categoryWithTags = reply.ReadString().c_str();
    info.status0 = bits();
    info.status1 = bits();
    reply.ReadBool();
    reply.ReadBool();
    info.authorId = reply.ReadInt32(0);
    info.authorName = reply.ReadPString().c_str();
    reply.ReadString();
    reply.ReadInt32(0);
    info.storeName = reply.ReadPString().c_str();
    info.category = reply.ReadString().c_str();
    reply.ReadBool();
    reply.ReadBool();
    reply.ReadBool();
    info.rating = reply.ReadInt32(0);
    reply.ReadFloat(0.0f);
    reply.ReadInt64(0);
    reply.ReadInt64(0);
    reply.ReadKUID();
    // found is the last field. The HasError and Eof checks confirm that the reply's length matches
    // exactly the layout read above.
    info.found = reply.ReadBool(false);
    EXPECT_FALSE(reply.HasError());
    EXPECT_TRUE(reply.Eof());
    return info;
}

// The folder is sent with the word 0. The lines are taken from the notes before the reply is
// parsed, and the trailing bool is read and discarded.
KUID AssetStoreTest::InstallFolder(const std::string& folder, std::vector<std::pair<std::int32_t, std::string>>* lines)
{
    std::vector<KADTestMessage> notes;
    ReplyBuffer reply(Call(KADRequestCode::InstallFolder, TextAndWord(folder, 0), &notes));
    if (lines != nullptr)
        *lines = ResultLinesOf(notes);
    KUID id = reply.ReadKUID();
    reply.ReadBool(false);
    EXPECT_FALSE(reply.HasError());
    return id;
}

// Skips the leading PString and returns the string after it.
std::string AssetStoreTest::FolderOf(const KUID& id)
{
    ReplyBuffer reply(Call(KADRequestCode::GetAssetConfigPath, KuidPayload(id, {})));
    reply.ReadPString();
    return reply.ReadString().c_str();
}

// The -1 defaults are what slot and nonce hold when the reply is too short to read them.
AssetStoreTest::Opened AssetStoreTest::Open(const KUID& id, bool writable, std::vector<KADTestMessage>* notes)
{
    TBuffer request;
    request.WriteKUID(id);
    request.WriteBool(writable);
    ReplyBuffer reply(Call(KADRequestCode::OpenAsset, BytesOfBuffer(request), notes));
    Opened opened;
    opened.slot = reply.ReadInt32(-1);
    opened.nonce = reply.ReadInt32(-1);
    opened.storeName = reply.ReadPString().c_str();
    opened.folder = reply.ReadString().c_str();
    return opened;
}

// The request is NullKUID, the byte 1 and the display name. In the reply, the new KUID sits
// between the nonce and the store name.
AssetStoreTest::Opened AssetStoreTest::OpenNewForEdit(const std::string& displayName, KUID* id)
{
    TBuffer request;
    request.WriteKUID(NullKUID);
    request.WriteUInt8(1);
    request.WriteString(Zel::String(displayName.c_str()));
    ReplyBuffer reply(Call(KADRequestCode::OpenAssetForEdit, BytesOfBuffer(request)));
    Opened opened;
    opened.slot = reply.ReadInt32(-1);
    opened.nonce = reply.ReadInt32(-1);
    const KUID made = reply.ReadKUID();
    if (id != nullptr)
        *id = made;
    opened.storeName = reply.ReadPString().c_str();
    opened.folder = reply.ReadString().c_str();
    return opened;
}

// Puts the handle's slot and nonce ahead of any extra words, each written as an int32.
KADBytes AssetStoreTest::HandlePayload(const Opened& opened, std::initializer_list<std::int32_t> words)
{
    TBuffer buffer;
    buffer.WriteInt32(opened.slot);
    buffer.WriteInt32(opened.nonce);
    for (std::int32_t word : words)
        buffer.WriteInt32(word);
    return BytesOfBuffer(buffer);
}

// The same notes vector collects what arrives from the start request and from every poll, so the
// lines cover the whole repair.
std::vector<std::pair<std::int32_t, std::string>> AssetStoreTest::RepairLines(std::int32_t mode)
{
    std::vector<KADTestMessage> notes;
    Call(KADRequestCode::StartRepair, Int32Payload({mode}), &notes);
    WaitForRepair(notes);
    return ResultLinesOf(notes);
}

// Polls every 20 ms while the reply's bool is true. Because an unreadable reply reads as false, it
// also ends the loop.
void AssetStoreTest::WaitForRepair(std::vector<KADTestMessage>& notes)
{
    for (;;) {
        ReplyBuffer reply(Call(KADRequestCode::GetRepairProgress, {}, &notes));
        if (!reply.ReadBool(false))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Reads a uint32 count and then that many KUIDs, stopping early once a read fails.
std::vector<KUID> AssetStoreTest::Search(const KADBytes& filter)
{
    ReplyBuffer reply(Call(KADRequestCode::SearchAssets, filter));
    std::uint32_t count = reply.ReadUInt32(0);
    std::vector<KUID> ids;
    for (std::uint32_t i = 0; i < count && !reply.HasError(); ++i)
        ids.push_back(reply.ReadKUID());
    return ids;
}
