// An asset folder's config spelled in any letter case: installed, repaired and committed as the utility found it.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/streams/t_buffer.h"
#include "kuid/kuid.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"

namespace config_letter_case {

std::string TextConfig(const std::string& tag, const std::string& name, const std::string& build)
{
    return "kuid " + tag + "\r\nkind \"scenery\"\r\nusername \"" + name + "\"\r\nkorvel-build " + build + "\r\n";
}

std::string BinaryConfig(const std::string& tag, const std::string& name, const std::string& build)
{
    SoupHandle soup;
    soup.SetNamedTagKUID(Zel::PString("kuid"), KUID::Parse(tag.c_str(), false));
    soup.SetNamedTag(Zel::PString("kind"), "scenery");
    soup.SetNamedTag(Zel::PString("username"), name.c_str());
    soup.SetNamedTagFloat(Zel::PString("korvel-build"), std::stof(build));
    TBuffer bytes;
    WriteBinarySoup(bytes, soup);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.DataLength()));
}

struct ConfigFile {
    std::string name;
    std::string username;  // written in the config; binary when the name ends ".chump" in any case
    std::string build = "3.3";
};

struct Case {
    const char* folder;
    const char* tag;
    std::vector<ConfigFile> files;
    const char* served;  // the username the installed asset has
};

// The utility finds the config whatever its case and the daemon installs
// it; where the exact name is there too, it is the config. The chump is the
// config beside a text whatever the case of either, for the store and for
// validation alike: the asset validated is the asset printconfig shows.
TEST(ConfigLetterCase, InstallFromPathRepairAndCommitFindTheConfigInAnyCase)
{
    const Case cases[] = {
        {"capital", "<kuid:12345:901>", {{"Config.txt", "Capital"}}, "Capital"},
        {"shouting", "<kuid:12345:902>", {{"CONFIG.CHUMP", "Shouting"}}, "Shouting"},
        {"both", "<kuid:12345:903>", {{"config.txt", "Exact"}, {"Config.txt", "Other"}}, "Exact"},
        {"forms",
         "<kuid:12345:904>",
         {{"config.txt", "FromText", "3.3"}, {"CONFIG.CHUMP", "FromChump", "9.9"}},
         "FromChump"},
    };
    E2E::Installation installation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string("src/") + c.folder;
        for (const ConfigFile& file : c.files) {
            const bool binary =
                file.name.size() > 6 && (file.name.ends_with(".chump") || file.name.ends_with(".CHUMP"));
            installation.WriteFile(folder + "/" + file.name, binary ? BinaryConfig(c.tag, file.username, file.build)
                                                                    : TextConfig(c.tag, file.username, file.build));
        }
        installation.WriteFile(folder + "/body.txt", "body");
        E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf(folder)});
        EXPECT_EQ(install.exitStatus, 0) << install.out;
        EXPECT_EQ(install.out.find("holds no config"), std::string::npos) << install.out;
        E2E::RunResult status = installation.Run({"status", c.tag});
        EXPECT_NE(status.out.find(std::string(" : ") + c.served + "\n"), std::string::npos) << status.out;
        E2E::RunResult config = installation.Run({"printconfig", c.tag});
        EXPECT_NE(config.out.find(std::string("\"") + c.served + "\""), std::string::npos) << config.out;
        // Only the config served says a build newer than validation checks.
        const bool newer = c.served == std::string("FromChump");
        E2E::RunResult validate = installation.Run({"validate", c.tag});
        EXPECT_EQ(validate.out.find("made for a newer version") != std::string::npos, newer) << validate.out;
    }

    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_NE(repair.out.find("OK (0 Errors, 0 Warnings)\n"), std::string::npos) << repair.out;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_EQ(installation.Run({"edit", c.tag}).exitStatus, 0);
        E2E::RunResult commit = installation.Run({"commit", c.tag});
        EXPECT_EQ(commit.exitStatus, 0) << commit.out;
        E2E::RunResult status = installation.Run({"status", c.tag});
        EXPECT_NE(status.out.find(std::string(" : ") + c.served + "\n"), std::string::npos) << status.out;
    }
}

}  // namespace config_letter_case
