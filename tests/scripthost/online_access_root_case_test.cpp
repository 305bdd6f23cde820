// OnlineAccess's files under an installation root spelt with capitals and a non-ASCII letter: read from and written to the real folders, never to a lower-cased twin of the root.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/base/install_paths.h"
#include "online_access_test_support.h"
#include "script_host_test_root.h"
#include "scripthost/gso_online_access.h"
#include "scripthost/online_access_stores.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using OnlineTests::BinaryBoxFrom;
using OnlineTests::StoredMessageBytes;

// The program keeps this root lower-cased ("korvel wurzel Ä"): the case of
// the letters ASCII knows differs, the non-ASCII one stays as it is.
class OnlineAccessRootCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Root().empty()) << "cannot make a temporary folder";
        fs::create_directories(root + "/bin");
        ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root.c_str())));
        CreateUserFolders();
        lowered = GetInstallRoot().Str();
        ASSERT_NE(lowered, root) << "the root is expected to be kept lower-cased";
        GetOnlineAccessStores() = OnlineAccessStores();
        endpoint = std::make_unique<OnlineAccessClientEndpoint>(OnlineAccessServiceAddress(), clock);
        GSOOnlineAccess::UseEndpoint(endpoint.get());
    }
    void TearDown() override
    {
        GSOOnlineAccess::UseEndpoint(nullptr);
        endpoint.reset();
        GetOnlineAccessStores() = OnlineAccessStores();
        InitInstallPaths(Zel::File::Path(ScriptHostTestRoot().c_str()));
        CreateUserFolders();
    }

    std::string CacheFile(const char* name) const { return root + "/UserData/cache/" + name; }
    // Looked at as spelt, past the file layer: a twin there is what a write
    // by the lower-cased spelling outside the file layer makes.
    bool TwinExists() const
    {
        std::error_code ignored;
        return fs::symlink_status(lowered, ignored).type() != fs::file_type::not_found;
    }

    // Mixed case in the prefix too, so the lower-cased root never lies
    // inside this folder: a twin of it is a folder beside it (which the
    // TempFolder also removes, after the test has looked for it).
    KorvelTest::TempFolder folder{"OnlineRootCase"};
    const std::string root = folder / "Korvel Wurzel \xC3\x84";
    std::string lowered;
    ManualClock clock{1000.0};
    std::unique_ptr<OnlineAccessClientEndpoint> endpoint;
};

std::string FirstSender(const SoupHandle& box)
{
    return box.GetIndexedSoup(0).GetNamedTag(Zel::PString("from")).c_str();
}

}  // namespace

// What an earlier run left in the real cache folder is read, and what is
// saved goes back there.
TEST_F(OnlineAccessRootCaseTest, TheCacheFilesAreReadAndWrittenInTheRealRoot)
{
    KorvelTest::WriteFileText(CacheFile("oa_messages.dat"), StoredMessageBytes(2, 2));
    KorvelTest::WriteFileText(CacheFile("offline-inbox.tbox"), BinaryBoxFrom("mum"));
    RegisterOnlineAccessStores();
    EXPECT_EQ(endpoint->StoredMessageCount(), 2u);
    EXPECT_EQ(FirstSender(GetOnlineAccessStores().offlineInbox), "mum");

    SoupHandle letter;
    letter.SetNamedTag(Zel::PString("from"), "me");
    GetOnlineAccessStores().offlineOutbox.SetNamedSoup(Zel::PString("0"), letter);
    ASSERT_TRUE(SaveOfflineOutbox());
    fs::remove(CacheFile("oa_messages.dat"));
    SaveOnlineMessageCache();
    EXPECT_TRUE(fs::exists(CacheFile("offline-outbox.tbox")));
    EXPECT_EQ(KorvelTest::ReadFileText(CacheFile("oa_messages.dat")), StoredMessageBytes(2, 2));

    // The next run reads what this one saved.
    GetOnlineAccessStores() = OnlineAccessStores();
    endpoint = std::make_unique<OnlineAccessClientEndpoint>(OnlineAccessServiceAddress(), clock);
    GSOOnlineAccess::UseEndpoint(endpoint.get());
    RegisterOnlineAccessStores();
    EXPECT_EQ(endpoint->StoredMessageCount(), 2u);
    EXPECT_EQ(FirstSender(GetOnlineAccessStores().offlineOutbox), "me");
    EXPECT_FALSE(TwinExists()) << lowered;
}

// A file in the real folder that does not read whole is kept aside before
// the save, never written over: a save that did not see it would lose it.
TEST_F(OnlineAccessRootCaseTest, AnUnreadFileInTheRealRootIsKeptAsideNotWrittenOver)
{
    const std::string torn = "0\n{\n  from \"da";
    const std::string damaged = StoredMessageBytes(3, 3).substr(0, 20);
    KorvelTest::WriteFileText(CacheFile("offline-inbox.tbox"), torn);
    KorvelTest::WriteFileText(CacheFile("oa_messages.dat"), damaged);
    RegisterOnlineAccessStores();
    ASSERT_TRUE(SaveOfflineInbox());
    SaveOnlineMessageCache();
    EXPECT_EQ(KorvelTest::ReadFileText(CacheFile("offline-inbox.tbox.unread")), torn);
    EXPECT_EQ(KorvelTest::ReadFileText(CacheFile("oa_messages.dat.unread")), damaged);
    EXPECT_FALSE(TwinExists()) << lowered;
}
