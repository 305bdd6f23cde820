// kaddaemon.cfg values the daemon cannot use: each named in its log with the value it runs with.
#include <sstream>
#include <string>
#include <vector>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_requests.h"
#include "daemon/daemon_config.h"
#include "support/temp_folder.h"

namespace {

// Tests here Start the daemon with a kaddaemon.cfg body, Stop it, and only then read the log, so
// the daemon has ended before ConfigLines looks at what it wrote.
class DaemonConfigTest : public AssetStoreTest {
protected:
    // Returns the config complaints from kaddaemon.log in the order they were written; each kept
    // line is cut to begin at the "kaddaemon.cfg: " marker, so whatever precedes it on its log
    // line is dropped and whole strings can be compared.
    std::vector<std::string> ConfigLines()
    {
        std::istringstream text(ReadFileText(UserData() + "/assets.tdx/kaddaemon.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            // A log line without the marker is skipped; a line holding it more than once is kept
            // from the first occurrence.
            std::size_t at = line.find("kaddaemon.cfg: ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at));
        }
        return lines;
    }
};

// Of the eight keys, connection-idle-timeout 600, trash-limit-mb 0 and texture-hw-accel-off 5 log
// nothing. The expected order differs from the file's order, and EXPECT_EQ compares the vectors
// element by element, so the order the daemon logs in is checked as well.
TEST_F(DaemonConfigTest, EachValueNotUsedIsLoggedWithTheValueUsedInstead)
{
    // Every line ends in CRLF, yet each value is logged without a carriage return, so it is
    // stripped before the value is read.
    Start("connection-idle-timeout 600\r\n"
          "max-connections 3\r\n"
          "trash-retention-days soon\r\n"
          "web-connect-timeout 500\r\n"
          "request-memory-budget 2.5\r\n"
          "kuid-user-id -7\r\n"
          "trash-limit-mb 0\r\n"
          "texture-hw-accel-off 5\r\n");
    Stop();
    // web-connect-timeout is bounded in seconds although the loaded config keeps milliseconds (the
    // ranges test divides by 1000), so 500 is read as 500 seconds, above 120, and refused.
    const std::vector<std::string> expected = {
        "kaddaemon.cfg: max-connections \"3\" is out of range (8 to 65536); using the default (as many as the "
        "descriptor limit allows)",
        "kaddaemon.cfg: request-memory-budget \"2.5\" is not a whole number; using the default (268435456)",
        "kaddaemon.cfg: web-connect-timeout \"500\" is out of range (1 to 120); using the default (15)",
        "kaddaemon.cfg: trash-retention-days \"soon\" is not a whole number; using the default (30)",
        "kaddaemon.cfg: kuid-user-id \"-7\" is out of range (0 to 33554431); using the default (none: no new asset "
        "ids are made)",
    };
    EXPECT_EQ(ConfigLines(), expected);
}

// A soup number holds 32 bits: read as one, 4294967297 is 1 and 1.5 is 1.
// Each is logged as written and replaced by the default, never wrapped.
TEST_F(DaemonConfigTest, NumbersBeyondThirtyTwoBitsOrWithAFractionAreNeverWrapped)
{
    // Cut to 32 bits, 4294967297 (2^32 + 1) and -4294967295 (-2^32 + 1) both become 1, inside the
    // ranges of connection-idle-timeout and web-total-timeout, so a wrap would pass silently
    // instead of being logged.
    Start("connection-idle-timeout 4294967297\r\n"
          "request-memory-budget 4294967396\r\n"
          "command-host-silence 1.5\r\n"
          "web-total-timeout -4294967295\r\n"
          "trash-limit-mb 4294967297\r\n"
          "texture-hw-accel-off 4294967296\r\n");
    Stop();
    // Each refused value is quoted exactly as written, so the log shows the full 64-bit text and
    // not a wrapped number.
    const std::vector<std::string> expected = {
        "kaddaemon.cfg: connection-idle-timeout \"4294967297\" is out of range (1 to 604800); using the default (900)",
        "kaddaemon.cfg: request-memory-budget \"4294967396\" is out of range (1048576 to 2147483647); using the "
        "default (268435456)",
        "kaddaemon.cfg: command-host-silence \"1.5\" is not a whole number; using the default (20)",
        "kaddaemon.cfg: web-total-timeout \"-4294967295\" is out of range (1 to 3600); using the default (120)",
        "kaddaemon.cfg: trash-limit-mb \"4294967297\" is out of range (1 to 2147483647); using the default (the "
        "larger of 1 GiB and twice the live store)",
    };
    EXPECT_EQ(ConfigLines(), expected);
}

// -1 is how the daemon keeps "no user id"; written in the file it is out
// of range like any other value, while the values that ask for a default
// worked out (0 for max-connections and trash-limit-mb) stay silent.
TEST_F(DaemonConfigTest, TheNoUserValueWrittenInTheFileIsRefused)
{
    Start("kuid-user-id -1\r\nmax-connections 0\r\ntrash-limit-mb 0\r\n");
    Stop();
    const std::vector<std::string> expected = {
        "kaddaemon.cfg: kuid-user-id \"-1\" is out of range (0 to 33554431); using the default (none: no new asset "
        "ids are made)",
    };
    EXPECT_EQ(ConfigLines(), expected);
}

// Web-Rewrite is capitalised here and lowercase in the unknown-key test, and neither is logged as
// unknown, so this block key is accepted in both spellings, nested braces included on one line.
TEST_F(DaemonConfigTest, AFileOfGoodValuesLogsNothing)
{
    Start("connection-idle-timeout 600\r\nkuid-user-id 12345\r\ntrash-retention-days 7\r\n"
          "Web-Rewrite { 0 { from \"https://a.invalid\" to \"http://127.0.0.1:9\" } }\r\n");
    Stop();
    EXPECT_TRUE(ConfigLines().empty());
}

// A key the daemon does not know (misspelt, or of another program) is
// named; its neighbours are read as usual.
TEST_F(DaemonConfigTest, EachUnknownKeyIsLogged)
{
    // max-connections2 shares a prefix with a known key and kuid_user_id differs only by
    // underscores, yet both are unknown, so keys are matched whole. Both unknown-key lines are
    // expected before the max-connections complaint, although max-connections comes between them
    // in the file.
    Start("max-connections2 9\r\n"
          "max-connections 4\r\n"
          "kuid_user_id 5\r\n"
          "web-rewrite { 0 { from \"https://a.invalid\" to \"http://127.0.0.1:9\" } }\r\n");
    Stop();
    const std::vector<std::string> expected = {
        "kaddaemon.cfg: unknown key \"max-connections2\" is ignored",
        "kaddaemon.cfg: unknown key \"kuid_user_id\" is ignored",
        "kaddaemon.cfg: max-connections \"4\" is out of range (8 to 65536); using the default (as many as the "
        "descriptor limit allows)",
    };
    EXPECT_EQ(ConfigLines(), expected);
}

// generatekuid without a user id to draw from says whether the file sets
// none or sets one the daemon refused, and why.
TEST_F(DaemonConfigTest, AnIdWithoutAUserSaysWhetherTheUserWasRefused)
{
    // Each case pairs a whole kaddaemon.cfg body with the single result line GenerateKUID must
    // give for it.
    const struct {
        const char* file;
        std::string line;
    } cases[] = {
        {"", "Unable to generate a new AssetID: no \"kuid-user-id\" is set in kaddaemon.cfg."},
        {"kuid-user-id -1\r\n", "Unable to generate a new AssetID: the \"kuid-user-id\" set in kaddaemon.cfg was "
                                "refused: \"-1\" is out of range (0 to 33554431)."},
        {"kuid-user-id 33554432\r\n", "Unable to generate a new AssetID: the \"kuid-user-id\" set in kaddaemon.cfg "
                                      "was refused: \"33554432\" is out of range (0 to 33554431)."},
        {"kuid-user-id 12.5\r\n", "Unable to generate a new AssetID: the \"kuid-user-id\" set in kaddaemon.cfg was "
                                  "refused: \"12.5\" is not a whole number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The file is written here and Start is given nothing, so each case starts from exactly
        // this text, and the empty case from an empty file.
        WriteFileText(UserData() + "/assets.tdx/kaddaemon.cfg", c.file);
        Start();
        std::vector<KADTestMessage> notes;
        // The notes are gathered through the out pointer; exactly one result line is expected,
        // carrying the number 3 and the case's text, beside a null KUID.
        ReplyBuffer reply(Call(KADRequestCode::GenerateKUID, {}, &notes));
        EXPECT_TRUE(reply.ReadKUID().IsNull());
        EXPECT_EQ(ResultLinesOf(notes), (std::vector<std::pair<std::int32_t, std::string>>{{3, c.line}}));
        // Stopped inside the loop so that the next case's Start reads the next file.
        Stop();
    }
}

// Each key's bounds are taken as written, and one past them is not: the
// range the log names is the range the daemon uses.
TEST(DaemonConfigRanges, EachBoundIsUsedAsWrittenAndOnePastItIsTheDefault)
{
    // Each case gives a key, its inclusive bounds, and a reader that turns the loaded config back
    // into the number that would be written in the file.
    struct Case {
        const char* key;
        std::int64_t low, high;
        std::int64_t (*used)(const KADDaemonConfig&);
    };
    // The readers undo unit changes: web timeouts are kept in milliseconds and trash-limit-mb in
    // bytes. For example, web-total-timeout 3600 must load as 3600000 ms, which the reader divides
    // back to 3600.
    const Case cases[] = {
        {"connection-idle-timeout", 1, 604800,
         [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.idleSeconds; }},
        {"max-connections", 8, 65536,
         [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.maxConnections); }},
        {"request-memory-budget", 1048576, 2147483647,
         [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.payloadBudget); }},
        {"command-host-silence", 1, 604800,
         [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.hostSilenceSeconds; }},
        {"web-connect-timeout", 1, 120, [](const KADDaemonConfig& c) { return c.web.connectTimeoutMs / 1000; }},
        {"web-total-timeout", 1, 3600, [](const KADDaemonConfig& c) { return c.web.totalTimeoutMs / 1000; }},
        {"web-max-bytes", 1, 2147483647, [](const KADDaemonConfig& c) { return c.web.maxBytes; }},
        {"trash-retention-days", 1, 36500,
         [](const KADDaemonConfig& c) -> std::int64_t { return c.trashRetentionDays; }},
        {"trash-limit-mb", 1, 2147483647, [](const KADDaemonConfig& c) { return c.trashLimitBytes / (1024 * 1024); }},
        {"kuid-user-id", 0, 33554431, [](const KADDaemonConfig& c) -> std::int64_t { return c.localUserId; }},
    };
    KorvelTest::TempFolder folder;
    // Loaded before any kaddaemon.cfg is written, so defaults holds the value each key falls back
    // to.
    const KADDaemonConfig defaults = KADLoadDaemonConfig(folder.Root());
    // Each load overwrites the file with a single line, so one key's case never sees another key's
    // value.
    auto load = [&](const std::string& line) {
        WriteFileText(folder.Root() + "/kaddaemon.cfg", line + "\r\n");
        return KADLoadDaemonConfig(folder.Root());
    };
    for (const Case& c : cases) {
        const std::string key = c.key;
        EXPECT_EQ(c.used(load(key + " " + std::to_string(c.low))), c.low) << key;
        EXPECT_EQ(c.used(load(key + " " + std::to_string(c.high))), c.high) << key;
        // One past either bound must load the same as no file at all. The bounds are int64_t, so
        // for request-memory-budget 2147483647 + 1 is formed as 2147483648 without overflowing.
        EXPECT_EQ(c.used(load(key + " " + std::to_string(c.low - 1))), c.used(defaults)) << key;
        EXPECT_EQ(c.used(load(key + " " + std::to_string(c.high + 1))), c.used(defaults)) << key;
    }
}

}  // namespace
