// kaddaemon.cfg values the daemon cannot use: each named in its log with the value it runs with.
#include <sstream>
#include <string>
#include <vector>

#include "asset_test_support.h"

namespace {

class DaemonConfigTest : public AssetStoreTest {
protected:
    std::vector<std::string> ConfigLines()
    {
        std::istringstream text(ReadFileText(UserData() + "/assets.tdx/kaddaemon.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            std::size_t at = line.find("kaddaemon.cfg: ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at));
        }
        return lines;
    }
};

TEST_F(DaemonConfigTest, EachValueNotUsedIsLoggedWithTheValueUsedInstead)
{
    Start("connection-idle-timeout 600\r\n"
          "max-connections 3\r\n"
          "trash-retention-days soon\r\n"
          "web-connect-timeout 500\r\n"
          "request-memory-budget 2.5\r\n"
          "kuid-user-id -7\r\n"
          "trash-limit-mb 0\r\n"
          "texture-hw-accel-off 5\r\n");
    Stop();
    const std::vector<std::string> expected = {
        "kaddaemon.cfg: max-connections \"3\" is out of range; using the default (as many as the descriptor limit "
        "allows)",
        "kaddaemon.cfg: request-memory-budget \"2.5\" is not a whole number; using 268435456",
        "kaddaemon.cfg: web-connect-timeout \"500\" is out of range; using 120",
        "kaddaemon.cfg: trash-retention-days \"soon\" is not a whole number; using 30",
        "kaddaemon.cfg: kuid-user-id \"-7\" is out of range; using the default (none: no new asset ids are made)",
    };
    EXPECT_EQ(ConfigLines(), expected);
}

TEST_F(DaemonConfigTest, AFileOfGoodValuesLogsNothing)
{
    Start("connection-idle-timeout 600\r\nkuid-user-id 12345\r\ntrash-retention-days 7\r\n");
    Stop();
    EXPECT_TRUE(ConfigLines().empty());
}

}  // namespace
