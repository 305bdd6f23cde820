// Settings groups through the real daemon: GetSettingsSection, SetSettingsSection, GetSetting and SetSetting, kept across restarts.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "daemon_test_support.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"

namespace {

// Each request number is worked out from its code at compile time, so the tests below use plain
// constants.
constexpr auto GetSettingsSection = KADRequestNumber(KADRequestCode::GetSettingsSection);
constexpr auto SetSettingsSection = KADRequestNumber(KADRequestCode::SetSettingsSection);
constexpr auto GetSetting = KADRequestNumber(KADRequestCode::GetSetting);
constexpr auto SetSetting = KADRequestNumber(KADRequestCode::SetSetting);

// Writes each text as a PString, in the order given, into one buffer. This gives the payloads
// "section key" for GetSetting, "section key value" for SetSetting and "section" for
// GetSettingsSection.
KADBytes Texts(std::initializer_list<const char*> texts)
{
    TBuffer buffer;
    for (const char* text : texts)
        buffer.WritePString(Zel::PString(text));
    return KorvelTest::BytesOfBuffer(buffer);
}

// SetSettingsSection payload: the section name as a PString followed by the soup in binary form. A
// SoupHandle with nothing in it is written the same way.
KADBytes SectionWithSoup(const char* section, const SoupHandle& soup)
{
    TBuffer buffer;
    buffer.WritePString(Zel::PString(section));
    WriteBinarySoup(buffer, soup);
    return KorvelTest::BytesOfBuffer(buffer);
}

// Copies the reply into a fresh buffer and rewinds it, so the one PString is read from the first
// byte. A setting that is not there comes back as "".
std::string ReadText(const KADBytes& reply)
{
    TBuffer buffer;
    buffer.WriteBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    buffer.Rewind();
    return std::string(buffer.ReadPString().View());
}

// Same start-of-reply reading as ReadText, but the reply is parsed as a binary soup.
SoupHandle ReadSoup(const KADBytes& reply)
{
    TBuffer buffer;
    buffer.WriteBytes(reply.data(), static_cast<std::int64_t>(reply.size()));
    buffer.Rewind();
    SoupHandle loaded;
    ReadBinarySoup(loaded, buffer);
    // A copy of its own, independent of the buffer it was read from.
    SoupHandle soup;
    soup.Copy(loaded);
    return soup;
}

class DaemonSettingsTest : public ::testing::Test {
protected:
    // Used by SetUp and again after a test has ended the daemon. It starts a new daemon in the
    // same installation, so whatever it reads comes from disk. An ASSERT failure returns early,
    // leaving the client unconnected.
    void StartAndJoin()
    {
        daemon = installation.StartDaemon();
        int port = installation.WaitForPort(daemon);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    std::string Get(const char* section, const char* key)
    {
        KADBytes reply;
        EXPECT_TRUE(client.Call(GetSetting, Texts({section, key}), reply));
        return ReadText(reply);
    }

    // The reply starts non-empty, so the empty check passes only if the daemon's empty answer
    // replaced it.
    void Set(const char* section, const char* key, const char* value)
    {
        KADBytes reply = Int32Payload({1});
        ASSERT_TRUE(client.Call(SetSetting, Texts({section, key, value}), reply));
        EXPECT_TRUE(reply.empty());
    }

    void SetUp() override { StartAndJoin(); }

    KADTestInstallation installation;
    KADTestClient client;
    // Replaced by each StartAndJoin, so after a restart it names the daemon now running.
    pid_t daemon = 0;
};

}  // namespace

// An unknown key reads as "", and an unknown section as a soup with no tags.
TEST_F(DaemonSettingsTest, MissingSettingIsEmpty)
{
    EXPECT_EQ(Get("internet", "language"), "");
    KADBytes reply;
    ASSERT_TRUE(client.Call(GetSettingsSection, Texts({"internet"}), reply));
    EXPECT_EQ(ReadSoup(reply).CountTags(), 0);
}

TEST_F(DaemonSettingsTest, SettingSurvivesARestart)
{
    Set("internet", "language", "DE");
    EXPECT_EQ(Get("internet", "language"), "DE");
    KADBytes reply;
    // An orderly close must end with exit code 0 before the second daemon is started.
    ASSERT_TRUE(client.Call(KADRequestNumber(KADRequestCode::CloseDaemon), {}, reply));
    ASSERT_EQ(installation.WaitForExit(daemon), std::optional<int>(0));
    StartAndJoin();
    EXPECT_EQ(Get("internet", "language"), "DE");
}

TEST_F(DaemonSettingsTest, SettingSurvivesAKill)
{
    // Committed is durable: WAL with full synchronisation.
    Set("internet", "language", "FR");
    // SIGKILL gives the daemon no chance to flush or close. The value can only come back if it was
    // on disk when Set returned.
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    installation.WaitForExit(daemon);
    StartAndJoin();
    EXPECT_EQ(Get("internet", "language"), "FR");
}

TEST_F(DaemonSettingsTest, KeysAreFoundWhateverTheirLetterCase)
{
    // The key is stored as "Language" and read back as both "language" and "LANGUAGE".
    Set("internet", "Language", "NL");
    EXPECT_EQ(Get("internet", "language"), "NL");
    EXPECT_EQ(Get("internet", "LANGUAGE"), "NL");
}

TEST_F(DaemonSettingsTest, SectionsAreSetAndReadWhole)
{
    SoupHandle soup;
    soup.SetNamedTag(Zel::PString("username"), "bob");
    soup.SetNamedTag(Zel::PString("password"), "secret");
    KADBytes reply = Int32Payload({1});
    ASSERT_TRUE(client.Call(SetSettingsSection, SectionWithSoup("internet", soup), reply));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(Get("internet", "username"), "bob");
    // SetSetting adds to the section set just above, so it holds three tags: username, password
    // and language.
    Set("internet", "language", "US");

    // The same reply variable is reused; the call overwrites it with the section's soup.
    ASSERT_TRUE(client.Call(GetSettingsSection, Texts({"internet"}), reply));
    SoupHandle back = ReadSoup(reply);
    EXPECT_EQ(back.CountTags(), 3);
    EXPECT_EQ(std::string(back.GetNamedTag(Zel::PString("password")).View()), "secret");
    EXPECT_EQ(std::string(back.GetNamedTag(Zel::PString("language")).View()), "US");
    // Other sections are apart.
    EXPECT_EQ(Get("other", "username"), "");
}

// One case is a handle with no container, the other a container with zero tags. Both must empty
// the section.
TEST_F(DaemonSettingsTest, NoSoupOrAnEmptyOneClearsTheSection)
{
    struct Case {
        const char* name;
        KADBytes payload;
    };
    SoupHandle empty;
    empty.EnsureContainer();
    const Case cases[] = {
        {"no soup", SectionWithSoup("internet", SoupHandle())},
        {"soup without tags", SectionWithSoup("internet", empty)},
    };
    for (const Case& c : cases) {
        // Set again on every pass, so each case has a value to clear.
        Set("internet", "language", "DE");
        KADBytes reply;
        ASSERT_TRUE(client.Call(SetSettingsSection, c.payload, reply)) << c.name;
        EXPECT_EQ(Get("internet", "language"), "") << c.name;
    }
}

TEST_F(DaemonSettingsTest, ShortOrDamagedPayloadsAreAnsweredAndChangeNothing)
{
    Set("internet", "language", "DE");
    // Each payload is too short or wrong for at least one of the four requests below.
    const KADBytes payloads[] = {{},
                                 Int32Payload({1000}),
                                 Int32Payload({0x10000}),
                                 Texts({"internet"}),
                                 Texts({"internet", "language"}),
                                 Texts({"internet", "garbage that is no soup"})};
    for (const KADBytes& payload : payloads) {
        KADBytes reply;
        // Six payloads times four codes makes 24 calls. Each must still get an answer on the same
        // connection, and none may change the stored value.
        for (std::int32_t code : {SetSetting, GetSetting, GetSettingsSection, SetSettingsSection})
            ASSERT_TRUE(client.Call(code, payload, reply)) << code;
    }
    EXPECT_EQ(Get("internet", "language"), "DE");
}

TEST_F(DaemonSettingsTest, ConcurrentClientsKeepEachOthersKeys)
{
    // Each writer sets its key to "0" through "19", so the last value written is Rounds - 1.
    constexpr int Rounds = 20;
    int port = installation.WaitForPort(daemon);
    // Each thread opens its own connection. An ASSERT failure ends only that lambda, not the test.
    auto writer = [&](const char* key) {
        KADTestClient own;
        ASSERT_TRUE(own.Connect(port));
        ASSERT_TRUE(own.Handshake(installation.ClientDatabasePath()));
        for (int i = 0; i < Rounds; ++i) {
            std::string value = std::to_string(i);
            KADBytes reply;
            ASSERT_TRUE(own.Call(SetSetting, Texts({"shared", key, value.c_str()}), reply));
        }
    };
    std::thread first(writer, "first");
    std::thread second(writer, "second");
    first.join();
    second.join();
    // Both keys hold their last value, so neither writer's updates to the shared section dropped
    // the other's key.
    EXPECT_EQ(Get("shared", "first"), std::to_string(Rounds - 1));
    EXPECT_EQ(Get("shared", "second"), std::to_string(Rounds - 1));
}

// Values once asked for are answered from memory: every kind of change, from
// any client, must be seen by the next question after it was answered.
TEST_F(DaemonSettingsTest, EveryChangeIsSeenByTheNextQuestion)
{
    int port = installation.WaitForPort(daemon);
    KADTestClient other;
    ASSERT_TRUE(other.Connect(port));
    ASSERT_TRUE(other.Handshake(installation.ClientDatabasePath()));
    // A second connection to the same daemon, so changes arrive from a client other than the one
    // asking.
    auto setByOther = [&](const char* value) {
        KADBytes reply;
        ASSERT_TRUE(other.Call(SetSetting, Texts({"internet", "language", value}), reply));
    };
    auto setSection = [&](const char* value) {
        SoupHandle soup;
        soup.SetNamedTag(Zel::PString("language"), value);
        KADBytes reply;
        ASSERT_TRUE(client.Call(SetSettingsSection, SectionWithSoup("internet", soup), reply));
    };
    auto clearSection = [&]() {
        KADBytes reply;
        ASSERT_TRUE(client.Call(SetSettingsSection, SectionWithSoup("internet", SoupHandle()), reply));
    };

    // Covers each kind of change in turn: SetSetting from this client, SetSetting from the other
    // client, a whole-section set and a clear. Each is followed by a read that must not return the
    // remembered answer.
    EXPECT_EQ(Get("internet", "language"), "");
    Set("internet", "language", "DE");
    EXPECT_EQ(Get("internet", "language"), "DE");
    setByOther("FR");
    EXPECT_EQ(Get("internet", "language"), "FR");
    setSection("NL");
    EXPECT_EQ(Get("internet", "language"), "NL");
    clearSection();
    EXPECT_EQ(Get("internet", "language"), "");
    // Fifty changes from the other client, L0 to L49, each read back at once by this client.
    for (int round = 0; round < 50; ++round) {
        std::string value = "L" + std::to_string(round);
        setByOther(value.c_str());
        EXPECT_EQ(Get("internet", "language"), value);
    }
}
