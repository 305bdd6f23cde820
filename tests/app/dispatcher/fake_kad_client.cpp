// A stand-in for the daemon client, linked in place of the real one: records each call and answers success.
#include "fake_kad_client.h"

#include "assetdb/kad_client.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

// The list is a function-local static, so it exists on first use and lasts across tests; the
// DaemonLink fixture clears it in SetUp before each test.
std::vector<std::string>& FakeKADClientCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

// One settings object is shared by every fake call and by the tests; SetUp resets it by assigning
// a fresh FakeSettings.
FakeSettings& FakeKADClientSettings()
{
    static FakeSettings settings;
    return settings;
}

namespace {

// A request to a daemon that has gone fails and is counted as lost (or as
// closed, which counts among the lost too).
bool DaemonAnswers()
{
    // While the daemon is present every request answers; otherwise each call raises lostRequests,
    // and also closedRequests when daemonClosed is set, so the closed count never exceeds the lost
    // count.
    if (!FakeKADClientSettings().daemonGone)
        return true;
    ++FakeKADClientSettings().lostRequests;
    if (FakeKADClientSettings().daemonClosed)
        ++FakeKADClientSettings().closedRequests;
    return false;
}

}  // namespace

bool KADClient::EnsureConnected()
{
    // The check is counted before the answer, so a check made with the daemon gone still shows in
    // linkChecks; it returns false exactly when daemonGone is set.
    ++FakeKADClientSettings().linkChecks;
    return !FakeKADClientSettings().daemonGone;
}

uint64_t KADClient::LostRequestCount()
{
    return FakeKADClientSettings().lostRequests;
}

uint64_t KADClient::ClosedRequestCount()
{
    return FakeKADClientSettings().closedRequests;
}

void KADClient::CloseDaemon()
{
    FakeKADClientCalls().push_back("CloseDaemon()");
}

bool KADClient::SetSetting(const Zel::PString& section, const Zel::PString& key, const Zel::PString& value)
{
    FakeKADClientCalls().push_back(std::string("SetSetting(") + section.c_str() + "," + key.c_str() + "," +
                                   value.c_str() + ")");
    // The call is recorded even with the daemon gone; the result depends only on DaemonAnswers,
    // and writeSucceeds is not consulted here.
    return DaemonAnswers();
}

bool KADClient::GetSettingsSection(SoupHandle& chunk, const Zel::PString& section)
{
    FakeKADClientCalls().push_back(std::string("GetSettingsSection(") + section.c_str() + ")");
    // The chunk is cleared before the daemon check, so a failed read leaves it empty rather than
    // holding earlier tags.
    chunk.Clear();
    if (!DaemonAnswers())
        return false;
    for (const auto& [name, value] : FakeKADClientSettings().internet)
        chunk.SetNamedTag(Zel::PString(name.c_str()), value.c_str());
    // The tags are copied before readSucceeds is looked at, so a read reported as failed still
    // leaves the stored tags in the chunk.
    return FakeKADClientSettings().readSucceeds;
}

bool KADClient::SetSettingsSection(const Zel::PString& section, SoupHandle& soup)
{
    FakeKADClientCalls().push_back(std::string("SetSettingsSection(") + section.c_str() + ")");
    // This write does not go through DaemonAnswers, so daemonGone neither fails it nor counts it
    // as lost; a failed write empties the soup and leaves the stored group as it was.
    if (!FakeKADClientSettings().writeSucceeds) {
        soup.Clear();
        return false;
    }
    // The whole group is replaced by the soup's tags in index order, and the soup is emptied
    // afterwards in both outcomes.
    FakeKADClientSettings().internet.clear();
    for (int32_t i = 0; i < soup.CountTags(); ++i) {
        Zel::PString name;
        Zel::PString value;
        soup.GetIndexedTagText(i, name, value);
        FakeKADClientSettings().internet.emplace_back(name.c_str(), value.c_str());
    }
    soup.Clear();
    return true;
}
