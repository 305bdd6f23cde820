// installfromchb end to end: the real daemon fetches from the content-service stand-in and installs.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <string>

#include "e2e/content_service/content_service.h"
#include "e2e/content_service/sample_archive.h"

namespace {

const KUID Main{123, 456, 0};
const KUID Dependency{123, 457, 0};

std::string WebTag(const KUID& id)
{
    return id.ToTagString().c_str();
}

// A signed archive of one scenery asset, as the service would serve it.
std::string BuildArchive(const E2E::Installation& installation, const KUID& id, const char* name, const KUID* needs)
{
    SoupHandle entry = ContentService::SampleAssetEntry(id, name, needs);
    // Each archive gets its own file name from the asset name, so building Main and then Dep does
    // not overwrite the first archive before its bytes are read back.
    std::string relative = std::string("archive-") + name + ".cdp";
    EXPECT_EQ(ContentService::WriteSampleArchive(entry, installation.PathOf(relative)), "");
    return installation.ReadFile(relative);
}

class WebInstallFromCHBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Start());
        installation.WriteFile(
            "UserData/assets.tdx/kaddaemon.cfg",
            "web-total-timeout 20\nweb-rewrite\n{\n  0\n  {\n    from \"https://cargohub.korvel.invalid\"\n"
            "    to \"" +
                service.BaseUrl() + "\"\n  }\n}\n");
        // Main declares Dependency as a need and Dep declares none, so installing Main must also
        // fetch and install Dep.
        service.ServeFile("/dl/main.cdp", BuildArchive(installation, Main, "Main", &Dependency));
        service.ServeFile("/dl/dep.cdp", BuildArchive(installation, Dependency, "Dep", nullptr));
    }

    void AnswerWithBoth(const std::string& mainPath = "/dl/main.cdp")
    {
        service.SetSearchAnswer("123:456", ContentService::SearchAnswer({
                                               {WebTag(Main), WebTag(Main), service.UrlOf(mainPath), 1000, "Main"},
                                               {WebTag(Dependency), WebTag(Dependency),
                                                "https://cargohub.korvel.invalid/dl/dep.cdp", 500, "Dep"},
                                           }));
    }

    // printconfig exits with 0 only for an asset the installation knows, so this stands for
    // installed.
    bool IsKnown(const KUID& id) { return installation.Run({"printconfig", WebTag(id)}).exitStatus == 0; }

    ContentService::StandIn service;
    E2E::Installation installation;
};

TEST_F(WebInstallFromCHBTest, InstallsTheAssetAndItsDependency)
{
    // The search, each archive download and the final state are checked, so an asset installed
    // from a cache or by another route would fail this test.
    AnswerWithBoth();
    E2E::RunResult result = installation.Run({"installfromchb", WebTag(Main)});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("OK (0 Errors"), std::string::npos) << result.out;
    EXPECT_EQ(service.Hits("/webservice/search"), 1);
    EXPECT_EQ(service.Hits("/dl/main.cdp"), 1);
    EXPECT_EQ(service.Hits("/dl/dep.cdp"), 1);
    EXPECT_TRUE(IsKnown(Main));
    EXPECT_TRUE(IsKnown(Dependency));

    // Installed now: no web query at all the second time.
    E2E::RunResult again = installation.Run({"installfromchb", WebTag(Main)});
    EXPECT_EQ(again.exitStatus, 0);
    // The count stays at 1 because an installed asset is not searched for again.
    EXPECT_EQ(service.Hits("/webservice/search"), 1);
}

// An empty answer is not an error: the run exits with 0 and reports no errors.
TEST_F(WebInstallFromCHBTest, AnAnswerWithoutRecordsInstallsNothingQuietly)
{
    service.SetSearchAnswer("123:456", ContentService::SearchAnswer({}));
    E2E::RunResult result = installation.Run({"installfromchb", WebTag(Main)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("OK (0 Errors, 0 Warnings)"), std::string::npos) << result.out;
    EXPECT_FALSE(IsKnown(Main));
}

TEST_F(WebInstallFromCHBTest, AStoppedServiceIsReported)
{
    service.Stop();
    E2E::RunResult result = installation.Run({"installfromchb", WebTag(Main)});
    // A failed query still exits with 0; the failure shows only as a line in the log.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("Failed to query CHB for " + WebTag(Main)), std::string::npos) << result.out;
    EXPECT_FALSE(IsKnown(Main));
}

struct BadDownload {
    const char* name;
    ContentService::Fault fault;
    std::string body;
    const char* expected;
};

TEST_F(WebInstallFromCHBTest, BadDownloadsInstallNothingOfThatAsset)
{
    const BadDownload cases[] = {
        {"http error", ContentService::Fault::NotFound, "", "Failed to resolve download path for"},
        {"server error", ContentService::Fault::ServerError, "", "Failed to resolve download path for"},
        {"truncated body", ContentService::Fault::Truncated, "", "Failed to resolve download path for"},
        {"not an archive", ContentService::Fault::None, "this is not an archive", "- "},
    };
    for (const BadDownload& bad : cases) {
        SCOPED_TRACE(bad.name);
        // The case's index in the array gives each case its own path, for example "/dl/bad-2.cdp"
        // for the third, so faults set in one pass do not reach the next.
        std::string path = std::string("/dl/bad-") + std::to_string(&bad - cases) + ".cdp";
        service.ServeFile(path, bad.body.empty() ? service.UrlOf("/dl/main.cdp") : bad.body);
        if (bad.body.empty())
            service.ServeFile(path, std::string(4000, 'x'));
        service.SetFault(path, bad.fault);
        AnswerWithBoth(path);
        E2E::RunResult result = installation.Run({"installfromchb", WebTag(Main)});
        // A bad download does not fail the command; the expected text in the log and Main staying
        // unknown are what show the failure.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_NE(result.out.find(bad.expected), std::string::npos) << result.out;
        EXPECT_FALSE(IsKnown(Main));
    }
}

}  // namespace
