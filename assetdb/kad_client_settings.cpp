// The settings requests (GetSettingsSection, SetSettingsSection, GetSetting and SetSetting, the start-up's setting) and the close-daemon request (CloseDaemon).
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_ipc_block.h"

#include "foundation/base/install_paths.h"
#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"
#include "platform/process.h"
#include "zel/dynamic_buffer.h"
#include "zel/pstring.h"

namespace {

// A daemon that does not end in this time is left to end on its own.
constexpr int DaemonEndBoundMs = 15000;

// Every request is built in a fresh buffer of the engine's usual growth.
struct RequestBuffers {
    TBuffer request{new Zel::DynamicBuffer(0, 512), true};
    TBuffer reply{new Zel::DynamicBuffer(0, 512), true};

    bool Send(KADRequestCode code)
    {
        request.Rewind();
        bool ok = KADClient::Request(static_cast<int32_t>(code), request, reply);
        reply.Rewind();
        return ok;
    }
};

}  // namespace

bool KADClient::GetSettingsSection(SoupHandle& chunk, const Zel::PString& section)
{
    RequestBuffers buffers;
    buffers.request.WritePString(section);
    if (!buffers.Send(KADRequestCode::GetSettingsSection))
        return false;
    ReadBinarySoupUnchecked(chunk, buffers.reply);
    return true;
}

bool KADClient::SetSettingsSection(const Zel::PString& section, SoupHandle& soup)
{
    // A soup without tags clears the section instead of storing an empty one.
    if (soup.IsEmpty()) {
        soup.Clear();
        return ClearSettingsSection(section);
    }
    RequestBuffers buffers;
    buffers.request.WritePString(section);
    WriteBinarySoup(buffers.request, soup);
    soup.Clear();
    return buffers.Send(KADRequestCode::SetSettingsSection);
}

bool KADClient::ClearSettingsSection(const Zel::PString& section)
{
    RequestBuffers buffers;
    buffers.request.WritePString(section);
    WriteBinarySoup(buffers.request, SoupHandle());
    buffers.Send(KADRequestCode::SetSettingsSection);
    return true;
}

Zel::PString KADClient::GetSetting(const Zel::PString& section, const Zel::PString& key)
{
    RequestBuffers buffers;
    buffers.request.WritePString(section);
    buffers.request.WritePString(key);
    if (!buffers.Send(KADRequestCode::GetSetting))
        return Zel::PString();
    return buffers.reply.ReadPString();
}

struct KADClient::SettingAtStart::Parts {
    RequestBuffers buffers;
    KADStartRequest start;
    Zel::PString section;
    Zel::PString key;
};

KADClient::SettingAtStart::SettingAtStart(const KADClientOptions& options, const Zel::PString& section,
                                          const Zel::PString& key)
    // Not zeroed first: the two buffers' 4 KiB caches are written before
    // they are read, as in any buffer, and every other member has its value.
    : parts(std::make_unique_for_overwrite<Parts>())
{
    parts->section = section;
    parts->key = key;
    TBuffer& request = parts->buffers.request;
    request.WritePString(section);
    request.WritePString(key);
    request.Rewind();
    BeginStartWithRequest(parts->start, options, KADRequestNumber(KADRequestCode::GetSetting), request);
}

KADClient::SettingAtStart::~SettingAtStart() = default;

Zel::PString KADClient::SettingAtStart::Finish()
{
    TBuffer& reply = parts->buffers.reply;
    bool answered = false;
    FinishStartWithRequest(parts->start, reply, answered);
    // The greeting that carried the question can go unanswered while the
    // client still starts (a daemon refusing or closing the link just then,
    // another one reached after it): the question is a read, so it is asked
    // again rather than leaving start-up with a default it never chose.
    if (!answered)
        return KADClient::IsStarted() ? GetSetting(parts->section, parts->key) : Zel::PString();
    reply.Rewind();
    return reply.ReadPString();
}

Zel::PString KADClient::StartWithSetting(const KADClientOptions& options, const Zel::PString& section,
                                         const Zel::PString& key)
{
    return SettingAtStart(options, section, key).Finish();
}

bool KADClient::SetSetting(const Zel::PString& section, const Zel::PString& key, const Zel::PString& value)
{
    RequestBuffers buffers;
    buffers.request.WritePString(section);
    buffers.request.WritePString(key);
    buffers.request.WritePString(value);
    buffers.Send(KADRequestCode::SetSetting);
    return true;
}

void KADClient::CloseDaemon()
{
    KADClientState& state = ClientState();
    {
        // Nothing may start the daemon again while it closes.
        std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
        state.options.mayStartDaemon = 0;
    }
    const int32_t daemon = IPCReadDaemon(GetAssetDatabasePath().c_str()).owner;
    RequestBuffers buffers;
    buffers.Send(KADRequestCode::CloseDaemon);
    AwaitConnectionEnd(state);
    // The daemon drops the link before it stops taking new ones: a command
    // right after would reach the closing daemon and lose its requests.
    if (daemon > 0)
        Platform::WaitForProcessEnd(daemon, DaemonEndBoundMs);
}
