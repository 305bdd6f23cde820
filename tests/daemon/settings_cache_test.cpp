// The daemon's kept settings values: bounded whatever keys clients ask for, and never older than the index.
#include <gtest/gtest.h>

#include <string>

#include "daemon/settings_store.h"
#include "daemon/store_connection.h"
#include "daemon/store_schema.h"
#include "support/temp_folder.h"

namespace {

class SettingsCacheTest : public KorvelTest::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(connection.Open(folder_.Root() + "/index.sqlite"));
        ASSERT_TRUE(KADMigrateStore(connection));
    }
    KADStoreConnection connection;
    KADSettingsCache cache;
};

}  // namespace

// Keys come from clients; one asking for ever new ones (each missing, so
// read as empty) must not grow the daemon's memory without end, and what is
// kept after the cache was emptied is still the index's value.
TEST_F(SettingsCacheTest, KeysAskedForWithoutEndKeepTheCacheBoundedAndRight)
{
    KADSettingsStore store(connection, &cache);
    ASSERT_TRUE(store.SetValue("internet", Zel::PString("language"), Zel::PString("DE")));
    EXPECT_EQ(store.GetValue("internet", Zel::PString("language")).View(), "DE");
    for (int i = 0; i < 4 * int(KADSettingsCache::MaxValues); ++i) {
        const std::string key = "key" + std::to_string(i);
        EXPECT_TRUE(store.GetValue("internet", Zel::PString(key.c_str())).View().empty());
        ASSERT_LE(cache.Count(), KADSettingsCache::MaxValues);
    }
    EXPECT_EQ(store.GetValue("internet", Zel::PString("language")).View(), "DE");
    ASSERT_TRUE(store.SetValue("internet", Zel::PString("language"), Zel::PString("FR")));
    EXPECT_EQ(store.GetValue("internet", Zel::PString("language")).View(), "FR");
}
