// The asset-reference check of a KUID-browser field against the real daemon: installed, known only, of the field's category or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetdb/kad_asset_handle.h"
#include "assetdb/kad_client.h"
#include "online_client_test_support.h"
#include "templates/dod_error_handler.h"
#include "templates/dod_messages.h"
#include "templates/dod_tag.h"
#include "templates/dod_validator_tables.h"

namespace {

// New asset ids come from this user.
class KuidReferenceTest : public ConnectedClientTest {
protected:
    void SetUp() override
    {
        ConnectedClientTest::SetUp();
        DODLib::ErrorHandler::Initialise();
    }
    void TearDown() override
    {
        DODLib::ErrorHandler::Shutdown();
        ConnectedClientTest::TearDown();
    }
    std::string ExtraConfig() const override { return "kuid-user-id 77\n"; }
};

struct Said {
    int severity;
    std::string text;
    bool operator==(const Said&) const = default;
};

std::vector<Said> Findings()
{
    std::vector<Said> found;
    for (const DODLib::ErrorRecord& record : DODLib::ErrorHandler::Instance()->GetRecords())
        found.push_back(Said{record.severity, record.text.c_str()});
    return found;
}

// A field naming an asset that is only known (opened for edit, never
// committed) warns and passes; one naming an installed asset of another
// category than the field's fails, except a mesh asset's; the field's
// category passes.
TEST_F(KuidReferenceTest, TheAssetMustBeInstalledAndOfTheFieldsCategory)
{
    const std::string folder = installation.Root() + "/scratch/bridge";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/config.txt")
        << "kuid <kuid:424242:900>\nkind \"scenery\"\ncategory-class \"BR\"\nusername \"Bridge\"\n";
    const KUID bridge = KADClient::InstallFolder(Zel::File::Path(folder.c_str()), 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(bridge, KUID(424242, 900, 0));
    const KADAssetHandleRef draft = KADClient::OpenAssetForEdit(NullKUID, true, Zel::AnsiString("Draft"));
    ASSERT_TRUE(draft.IsValid());
    const KUID drafted = draft.Get()->assetId;
    ASSERT_FALSE(drafted.IsNull());

    const std::string bridgeText = bridge.ToTagString().c_str();
    const std::string draftText = drafted.ToTagString().c_str();
    const struct {
        const char* name;
        std::string value;
        const char* category;
        bool passes;
        std::vector<Said> said;
    } cases[] = {
        {"kb", bridgeText, "BD", true, {}},
        {"kb", bridgeText, "", true, {}},
        {"kb",
         bridgeText,
         "TR",
         false,
         {{3, DODLib::FindingText("$dod_val_missmatchcategory", bridgeText.c_str(), "kb").c_str()}}},
        {"mesh-asset", bridgeText, "TR", true, {}},
        {"kb",
         draftText,
         "BD",
         true,
         {{2, DODLib::FindingText("$dod_val_asset_not_local", draftText.c_str()).c_str()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value + " " + c.category);
        DODLib::Tag tag;
        tag.name = Zel::PString(c.name);
        tag.value = Zel::PString(c.value.c_str());
        tag.category = Zel::PString(c.category);
        DODLib::ErrorHandler::Instance()->Clear();
        EXPECT_EQ(DODLib::CheckKuidReference(&tag), c.passes);
        EXPECT_EQ(Findings(), c.said);
    }
}

}  // namespace
