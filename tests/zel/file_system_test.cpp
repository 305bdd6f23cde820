// File layer over the file system: letter-case resolution, creation, rename, prune, substitution, find.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "support/temp_folder.h"
#include "zel/ascii.h"
#include "zel/file.h"

using Zel::File;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.MakeFolder("Assets/Meshes");
        tree_.MakeFile("Assets/Meshes/Body.IM", "mesh");
        tree_.MakeFile("Assets/Config.txt", "config");
    }
    std::string At(const std::string& relative) const { return tree_ / relative; }
    KorvelTest::TempFolder tree_;
};

TEST_F(FileSystemTest, ResolvesComponentsWithoutRegardToCase)
{
    struct Case {
        const char* path;
        const char* resolved;  // nullptr: does not exist
    } cases[] = {
        {"Assets/Meshes/Body.IM", "Assets/Meshes/Body.IM"},
        {"assets/meshes/body.im", "Assets/Meshes/Body.IM"},
        {"ASSETS\\CONFIG.TXT", "Assets/Config.txt"},
        {"assets/missing.txt", nullptr},
        {"assets/config.txt/deeper", nullptr},
    };
    for (const Case& c : cases) {
        std::string resolved;
        bool found = File::Resolve(nullptr, At(c.path).c_str(), resolved);
        EXPECT_EQ(found, c.resolved != nullptr) << c.path;
        if (c.resolved) {
            EXPECT_EQ(resolved, At(c.resolved)) << c.path;
        }
        EXPECT_EQ(File::Exists(At(c.path).c_str()) == 0, c.resolved != nullptr) << c.path;
    }
    File file;
    ASSERT_EQ(file.Open(At("ASSETS/meshes/BODY.im").c_str(), File::ModeRead), 0);
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 4);
    EXPECT_STREQ(buffer, "mesh");
}

// Links are told apart by what they lead to, as the two separate questions
// (exists, is a folder) tell them.
TEST_F(FileSystemTest, IsFileAnswersExistsAndNotAFolderInOneLookUp)
{
    ASSERT_EQ(symlink(At("Assets/Meshes").c_str(), At("Assets/FolderLink").c_str()), 0);
    ASSERT_EQ(symlink(At("Assets/Config.txt").c_str(), At("Assets/FileLink").c_str()), 0);
    const char* paths[] = {
        "Assets/Meshes/Body.IM", "assets/meshes/body.im",    "Assets/Meshes",     "ASSETS/MESHES",
        "assets/missing.txt",    "assets/config.txt/deeper", "Assets/FolderLink", "assets/filelink",
    };
    const bool files[] = {true, true, false, false, false, false, false, true};
    for (size_t i = 0; i < std::size(paths); ++i) {
        const std::string path = At(paths[i]);
        EXPECT_EQ(File::IsFile(path.c_str()), files[i]) << paths[i];
        EXPECT_EQ(File::IsFile(path.c_str()), File::Exists(path.c_str()) == 0 && !File::IsDirectory(path.c_str()))
            << paths[i];
    }
}

TEST_F(FileSystemTest, SeveralMatchesPreferExactCaseThenSmallestName)
{
    tree_.MakeFile("Dup/readme.TXT", "upper-ext");
    tree_.MakeFile("Dup/README.txt", "upper-name");
    tree_.MakeFile("Dup/Readme.txt", "title");
    std::string resolved;
    ASSERT_TRUE(File::Resolve(nullptr, At("Dup/ReadMe.Txt").c_str(), resolved));
    EXPECT_EQ(resolved, At("Dup/README.txt"));  // bytes: 'E' < 'e'
    ASSERT_TRUE(File::Resolve(nullptr, At("Dup/Readme.txt").c_str(), resolved));
    EXPECT_EQ(resolved, At("Dup/Readme.txt"));
}

// A folder too large for one read of the kernel's entries: every entry is
// listed once, with its kind, and a name from the last read still resolves.
TEST_F(FileSystemTest, LargeFolderIsListedWholeAcrossReads)
{
    const std::string padding(70, 'x');
    const int count = 600;
    for (int i = 0; i < count; ++i) {
        std::string name = "Big/Entry" + std::to_string(i) + padding;
        if (i % 3 == 0)
            tree_.MakeFolder(name);
        else
            tree_.MakeFile(name, "x");
    }
    std::vector<File::ListedEntry> entries;
    ASSERT_TRUE(File::ListFolder(At("Big").c_str(), entries));
    ASSERT_EQ(entries.size(), size_t(count));
    std::vector<std::string> names;
    for (const File::ListedEntry& entry : entries) {
        int index = std::stoi(entry.name.substr(5));
        EXPECT_EQ(entry.folder, index % 3 == 0) << entry.name;
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    for (const File::ListedEntry& entry : {entries.front(), entries.back()}) {
        std::string resolved;
        ASSERT_TRUE(File::Resolve(nullptr, At("big/" + Zel::AsciiLowerCopy(entry.name)).c_str(), resolved));
        EXPECT_EQ(resolved, At("Big/" + entry.name));
    }
}

TEST_F(FileSystemTest, CreationKeepsGivenCaseAndReusesExistingParents)
{
    File file;
    ASSERT_EQ(file.Open(At("assets/meshes/NewFile.Txt").c_str(), File::ModeWrite), 0);
    file.Close();
    EXPECT_TRUE(tree_.Has("Assets/Meshes/NewFile.Txt"));
    EXPECT_FALSE(tree_.Has("assets"));
    // A file of another spelling is found for reading, never written over:
    // the file written is the one named, in the folder found.
    ASSERT_EQ(file.Open(At("ASSETS/CONFIG.TXT").c_str(), File::ModeWrite), 0);
    file.WriteLine("new");
    file.Close();
    EXPECT_EQ(tree_.ReadFile("Assets/Config.txt"), "config");
    EXPECT_EQ(tree_.ReadFile("Assets/CONFIG.TXT"), "new\n");
    // Written again under either name, each keeps to its own file.
    ASSERT_EQ(file.Open(At("assets/Config.txt").c_str(), File::ModeWrite), 0);
    file.WriteLine("again");
    file.Close();
    EXPECT_EQ(tree_.ReadFile("Assets/Config.txt"), "again\n");
    EXPECT_EQ(tree_.ReadFile("Assets/CONFIG.TXT"), "new\n");
}

TEST_F(FileSystemTest, ANewFileKeepsItsNameAndAFolderOfAnotherSpellingIsEntered)
{
    struct Case {
        const char* path;
        const char* resolved;  // below the tree
    };
    const Case cases[] = {
        {"assets/config.txt", "Assets/config.txt"},         {"Assets/Config.txt", "Assets/Config.txt"},
        {"assets/MESHES/body.im", "Assets/Meshes/body.im"}, {"assets/meshes", "Assets/Meshes"},
        {"assets/new/x.txt", "Assets/new/x.txt"},
    };
    for (const Case& c : cases) {
        std::string resolved;
        ASSERT_TRUE(File::ResolveNewFile(nullptr, At(c.path).c_str(), resolved)) << c.path;
        EXPECT_EQ(resolved, At(c.resolved)) << c.path;
    }
    std::string found;
    ASSERT_TRUE(File::Resolve(nullptr, At("assets/config.txt").c_str(), found, true));
    EXPECT_EQ(found, At("Assets/Config.txt"));
}

TEST_F(FileSystemTest, MdCreatesMissingTailWithoutLowerCasedTwins)
{
    EXPECT_EQ(File::Md(At("assets/meshes/LOD/Level1").c_str()), 0);
    EXPECT_TRUE(tree_.Has("Assets/Meshes/LOD/Level1"));
    EXPECT_FALSE(tree_.Has("assets"));
    EXPECT_EQ(File::Md(At("ASSETS").c_str()), 0);  // existing folder: fine
    EXPECT_NE(File::Md(At("Assets/Config.txt/sub").c_str()), 0);
    EXPECT_NE(File::Md(At("assets/config.txt").c_str()), 0);  // a file where a folder is wanted
    EXPECT_TRUE(File::IsDirectory(At("assets/meshes/lod").c_str()));
}

// The spelling handed to calls outside the file layer: what exists in any
// letter case is found, a missing rest keeps its case, and a path the layer
// cannot reach stays as given.
TEST_F(FileSystemTest, OnDiskGivesTheSpellingOfTheDisk)
{
    File::Subst("packed", (tree_.Root() + "/pack.ja").c_str(), false);
    struct Case {
        std::string path;
        std::string onDisk;
    };
    const Case cases[] = {
        {At("assets/meshes/body.im"), At("Assets/Meshes/Body.IM")},
        {At("ASSETS/Missing/New.Txt"), At("Assets/Missing/New.Txt")},
        {"packed/x.txt", "packed/x.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File::OnDisk(c.path.c_str()), c.onDisk) << c.path;
    File::Subst("packed", nullptr);
    EXPECT_FALSE(tree_.Has("Assets/Missing"));
}

// A root asked for lower-cased, as the installation root is: once anchored,
// what lies below it resolves as it would through a walk from the top.
TEST_F(FileSystemTest, AnAnchoredFolderResolvesWhatLiesBelowItAsAWalkWould)
{
    const std::string longName = "Textures_" + std::string(200, 'X') + "\xC3\x84.Tga";
    tree_.MakeFolder("Korvel Root \xC3\x84/UserData/Cache");
    tree_.MakeFile("Korvel Root \xC3\x84/UserData/" + longName, "long");
    tree_.MakeFile("Korvel Root \xC3\x84/Data/InterfaceText.TXT", "text");
    const std::string asked = At(Zel::AsciiLowerCopy("Korvel Root \xC3\x84"));
    const std::string onDisk = At("Korvel Root \xC3\x84");
    File::AnchorFolder(asked.c_str());
    struct Case {
        std::string below;
        bool exists;
        std::string resolved;  // below the root as on disk
    } cases[] = {
        {"", true, ""},
        {"/userdata/cache", true, "/UserData/Cache"},
        {"/userdata/" + Zel::AsciiLowerCopy(longName), true, "/UserData/" + longName},
        {"/data/interfacetext.txt", true, "/Data/InterfaceText.TXT"},
        {"/data/interfacetext.chump", false, ""},
        {"/userdata/missing/deeper", false, ""},
    };
    for (const Case& c : cases) {
        std::string resolved;
        bool found = File::Resolve(nullptr, (asked + c.below).c_str(), resolved);
        EXPECT_EQ(found, c.exists) << c.below;
        if (c.exists) {
            EXPECT_EQ(resolved, onDisk + c.resolved) << c.below;
        }
    }
    // Made below the folder as on disk, with the case given for what is new.
    std::string created;
    ASSERT_TRUE(File::Resolve(nullptr, (asked + "/userdata/cache/New.tmp").c_str(), created, true));
    EXPECT_EQ(created, onDisk + "/UserData/Cache/New.tmp");
    EXPECT_EQ(File::Md((asked + "/userdata/cache").c_str()), 0);
    EXPECT_EQ(File::Md((asked + "/data/interfacetext.txt").c_str()), EEXIST);
    EXPECT_FALSE(tree_.Has(Zel::AsciiLowerCopy("Korvel Root \xC3\x84")));

    // A folder made later under the very spelling asked for is the one meant.
    tree_.MakeFile(Zel::AsciiLowerCopy("Korvel Root \xC3\x84") + "/data/interfacetext.chump", "twin");
    std::string twin;
    ASSERT_TRUE(File::Resolve(nullptr, (asked + "/data/interfacetext.chump").c_str(), twin));
    EXPECT_EQ(twin, asked + "/data/interfacetext.chump");
    std::filesystem::remove_all(asked);

    // Renamed since: found again the long way.
    std::filesystem::rename(onDisk, At("KORVEL ROOT \xC3\x84"));
    std::string moved;
    ASSERT_TRUE(File::Resolve(nullptr, (asked + "/data/interfacetext.txt").c_str(), moved));
    EXPECT_EQ(moved, At("KORVEL ROOT \xC3\x84/Data/InterfaceText.TXT"));
}

// The program's own folder is known as spelt on disk: that spelling answers
// for the anchored one even where a walk would choose another match.
TEST_F(FileSystemTest, AKnownSpellingAnswersForTheAnchoredFolder)
{
    tree_.MakeFile("Second Root/Data/Text.txt", "ours");
    tree_.MakeFile("SECOND ROOT/Data/Text.txt", "another");
    const std::string asked = At("second root");
    struct Case {
        const char* known;  // nullptr: none given
        const char* root;
    } cases[] = {
        {nullptr, "SECOND ROOT"},        // the walk's choice: the byte-wise smallest
        {"Second Root", "Second Root"},  // the known spelling
        {"Other Root", "SECOND ROOT"},   // not the same folder: ignored
    };
    for (const Case& c : cases) {
        std::string known = c.known ? At(c.known) : std::string();
        File::AnchorFolder(asked.c_str(), c.known ? known.c_str() : nullptr);
        std::string resolved;
        ASSERT_TRUE(File::Resolve(nullptr, (asked + "/data/text.txt").c_str(), resolved));
        EXPECT_EQ(resolved, At(std::string(c.root) + "/Data/Text.txt")) << (c.known ? c.known : "none");
    }
}

TEST_F(FileSystemTest, ListingCacheSeesChangesMadeBehindItsBack)
{
    std::string resolved;
    EXPECT_FALSE(File::Resolve(nullptr, At("assets/LATE.txt").c_str(), resolved));
    tree_.MakeFile("Assets/Late.txt", "x");  // another process, in effect
    EXPECT_TRUE(File::Resolve(nullptr, At("assets/LATE.txt").c_str(), resolved));
    EXPECT_EQ(resolved, At("Assets/Late.txt"));
    std::filesystem::rename(At("Assets/Late.txt"), At("Assets/Later.txt"));
    EXPECT_FALSE(File::Resolve(nullptr, At("assets/LATE.txt").c_str(), resolved));
}

// A miss keeps the listing of its folder; a folder older than a clock tick
// is then not listed again while it does not change. Whatever changes it,
// through the file layer or behind its back, the next look-up sees.
TEST_F(FileSystemTest, AKeptListingOfAFolderSeesEveryLaterChangeInIt)
{
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* asked;
        const char* found;  // relative to the tree; null: missing
    };
    tree_.MakeFolder("Store/Sub");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const Step steps[] = {
        {"made through the file layer",
         [&] {
             File file;
             ASSERT_EQ(file.Open(At("store/Local.ja").c_str(), File::ModeWrite), 0);
         },
         "store/LOCAL.JA", "Store/Local.ja"},
        {"made behind its back", [&] { tree_.MakeFile("Store/Trash.ja", "x"); }, "STORE/trash.ja", "Store/Trash.ja"},
        {"folder renamed through the file layer",
         [&] { ASSERT_EQ(File::Rename(At("store/sub").c_str(), At("store/Moved").c_str()), 0); }, "store/SUB", nullptr},
        {"renamed folder under its new name", [] {}, "store/moved", "Store/Moved"},
        {"removed behind its back", [&] { std::filesystem::remove(At("Store/Trash.ja")); }, "store/trash.JA", nullptr},
    };
    std::string resolved;
    for (const Step& step : steps) {
        // The listing is taken, or kept, by a miss before the change.
        EXPECT_FALSE(File::Resolve(nullptr, At("store/none.ja").c_str(), resolved)) << step.what;
        step.change();
        const bool found = File::Resolve(nullptr, At(step.asked).c_str(), resolved);
        EXPECT_EQ(found, step.found != nullptr) << step.what;
        if (found && step.found) {
            EXPECT_EQ(resolved, At(step.found)) << step.what;
        }
    }
}

// Where a file system keeps whole seconds only, a file made in the same
// second as the folder's last change leaves the folder's stamp as it was:
// a listing read in that second must not be taken to say the file is not
// there. Such a file system is stood in for by putting the stamp back.
TEST_F(FileSystemTest, AListingOfAFolderStampedInWholeSecondsIsNotTrustedForAMissInThatSecond)
{
    tree_.MakeFolder("Coarse");
    const std::string folder = At("Coarse");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Past the fine-stamp slack, so only the coarse rule can make it unsure.
    if (now.tv_nsec < 200000000L) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clock_gettime(CLOCK_REALTIME, &now);
    }
    const timespec stamp[2] = {{now.tv_sec, 0}, {now.tv_sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), stamp, 0), 0);

    std::string resolved;
    EXPECT_FALSE(File::Resolve(nullptr, At("coarse/NEW.txt").c_str(), resolved));
    tree_.MakeFile("Coarse/New.txt", "x");
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), stamp, 0), 0);
    ASSERT_TRUE(File::Resolve(nullptr, At("coarse/NEW.txt").c_str(), resolved));
    EXPECT_EQ(resolved, At("Coarse/New.txt"));
}

TEST_F(FileSystemTest, RenameRefusesExistingTargetsAndAllowsCaseChanges)
{
    tree_.MakeFile("a.txt", "a");
    tree_.MakeFile("b.txt", "b");
    EXPECT_NE(File::Rename(At("a.txt").c_str(), At("B.TXT").c_str()), 0);
    EXPECT_EQ(tree_.ReadFile("b.txt"), "b");
    EXPECT_EQ(File::Rename(At("A.TXT").c_str(), At("c.txt").c_str()), 0);
    EXPECT_TRUE(tree_.Has("c.txt"));
    EXPECT_FALSE(tree_.Has("a.txt"));
    EXPECT_EQ(File::Rename(At("c.txt").c_str(), At("C.txt").c_str()), 0);
    EXPECT_TRUE(tree_.Has("C.txt"));
    EXPECT_FALSE(tree_.Has("c.txt"));
    EXPECT_NE(File::Rename(At("missing").c_str(), At("x").c_str()), 0);
}

TEST_F(FileSystemTest, UnlinkRemovesFilesOnly)
{
    EXPECT_EQ(File::Unlink(At("assets/config.txt").c_str()), 0);
    EXPECT_FALSE(tree_.Has("Assets/Config.txt"));
    EXPECT_NE(File::Unlink(At("assets/config.txt").c_str()), 0);
    EXPECT_NE(File::Unlink(At("assets/meshes").c_str()), 0);
    EXPECT_TRUE(tree_.Has("Assets/Meshes"));
}

TEST_F(FileSystemTest, PruneNeverFollowsSymlinks)
{
    KorvelTest::TempFolder outside;
    outside.MakeFile("precious/keep.txt", "keep");
    tree_.MakeFolder("Doomed/Sub");
    tree_.MakeFile("Doomed/Sub/file.txt", "x");
    ASSERT_EQ(symlink(outside.Root().c_str(), At("Doomed/LinkToOutside").c_str()), 0);
    ASSERT_EQ(symlink((outside / "precious/keep.txt").c_str(), At("Doomed/Sub/LinkToFile").c_str()), 0);
    ASSERT_EQ(symlink((outside / "precious").c_str(), At("TopLink").c_str()), 0);

    EXPECT_NE(File::Prune(At("TopLink").c_str()), 0);  // a link to a folder is not a folder
    EXPECT_TRUE(tree_.Has("TopLink"));
    EXPECT_NE(File::Prune(At("assets/config.txt").c_str()), 0);

    EXPECT_EQ(File::Prune(At("doomed").c_str()), 0);
    EXPECT_FALSE(tree_.Has("Doomed"));
    EXPECT_EQ(outside.ReadFile("precious/keep.txt"), "keep");
}

TEST_F(FileSystemTest, SubstitutionMapsFirstComponentAndContainer)
{
    File::Subst("MyStore", (tree_.Root() + "/Assets/").c_str(), true);
    EXPECT_EQ(File::Exists("mystore/CONFIG.txt"), 0);
    EXPECT_EQ(File::Exists("MYSTORE\\meshes\\body.im"), 0);
    EXPECT_EQ(File::Exists("mystore", "Meshes/Body.IM"), 0);
    EXPECT_EQ(File::Exists("MyStore"), 0);
    EXPECT_NE(File::Exists("otherstore", "Meshes/Body.IM"), 0);
    File file;
    ASSERT_EQ(file.Open("mystore", "meshes/Made.txt", File::ModeWrite), 0);
    file.Close();
    EXPECT_TRUE(tree_.Has("Assets/Meshes/Made.txt"));

    File::Subst("builtin\\Pack", (tree_.Root() + "/Assets").c_str(), true);
    EXPECT_EQ(File::Exists("BUILTIN/pack", "config.txt"), 0);
    File::Subst("builtin/pack", nullptr);
    EXPECT_NE(File::Exists("builtin\\pack", "config.txt"), 0);

    File::Subst("archive", (tree_.Root() + "/pack.ja").c_str(), false);
    EXPECT_NE(File::Exists("archive", "x"), 0);  // archives are not reachable through files

    File::Subst("MYSTORE", nullptr);
    EXPECT_NE(File::Exists("mystore/config.txt"), 0);
    std::string target;
    EXPECT_FALSE(File::GetSubst("mystore", target));
    File::Subst("archive", "");
}

namespace {

std::atomic<int> deferredFills{0};
std::string deferredTarget;

void FillLaterStores()
{
    ++deferredFills;
    // Slow on purpose: look-ups on other threads meanwhile must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    File::Subst("LaterStore", deferredTarget.c_str(), true);
    File::Subst("OtherLater", deferredTarget.c_str(), true);
}

}  // namespace

TEST_F(FileSystemTest, DeferredSubstitutionsAreMadeOnceByTheFirstLookUpOfOneOfTheirNames)
{
    deferredFills = 0;
    deferredTarget = At("Assets/");
    File::DeferSubst({"LaterStore", "otherlater"}, FillLaterStores);
    EXPECT_NE(File::Exists("unrelated/config.txt"), 0);
    EXPECT_EQ(File::Exists(At("Assets/Config.txt").c_str()), 0);
    EXPECT_EQ(deferredFills, 0);

    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&found, i] {
            if (File::Exists(i % 2 ? "laterstore/CONFIG.txt" : "OTHERLATER\\meshes\\body.im") == 0)
                ++found;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found, 6);
    EXPECT_EQ(deferredFills, 1);
    std::string target;
    EXPECT_TRUE(File::GetSubst("otherlater", target));

    // Withdrawn, a deferral makes nothing, whatever is looked up.
    File::Subst("LaterStore", nullptr);
    File::Subst("OtherLater", nullptr);
    File::DeferSubst({"LaterStore"}, FillLaterStores);
    File::DeferSubst({}, nullptr);
    EXPECT_NE(File::Exists("laterstore/config.txt"), 0);
    EXPECT_FALSE(File::GetSubst("LATERSTORE", target));
    EXPECT_EQ(deferredFills, 1);
}

TEST_F(FileSystemTest, FindUsesWindowsWildcards)
{
    tree_.MakeFile("List/alpha.gs", "");
    tree_.MakeFile("List/Beta.GSE", "");
    tree_.MakeFile("List/noext", "");
    tree_.MakeFile("List/.hidden", "");
    tree_.MakeFolder("List/Folder.d");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"list/*.*", {".hidden", "alpha.gs", "Beta.GSE", "Folder.d", "noext"}},
        {"list/*", {".hidden", "alpha.gs", "Beta.GSE", "Folder.d", "noext"}},
        {"list/", {".hidden", "alpha.gs", "Beta.GSE", "Folder.d", "noext"}},
        {"list/*.gs", {"alpha.gs"}},
        {"list/*.gs*", {"alpha.gs", "Beta.GSE"}},
        {"list/?eta.*", {"Beta.GSE"}},
        {"list/noext.*", {"noext"}},
        {"list/zzz*", {}},
    };
    for (const Case& c : cases) {
        File::Find find;
        ASSERT_TRUE(find.Open(At(c.pattern).c_str())) << c.pattern;
        std::vector<std::string> names;
        while (find.Next())
            names.push_back(find.Name());
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    File::Find find;
    ASSERT_TRUE(find.Open(At("LIST/folder.*").c_str()));
    ASSERT_TRUE(find.Next());
    EXPECT_TRUE(find.IsDirectory());
    EXPECT_EQ(find.Attributes() & File::Find::AttributeDirectory, File::Find::AttributeDirectory);
    EXPECT_FALSE(find.Next());
    EXPECT_FALSE(find.Open(At("nowhere/*.*").c_str()));
}

TEST_F(FileSystemTest, FindWithContainer)
{
    File::Subst("findstore", At("Assets").c_str(), true);
    File::Find find;
    ASSERT_TRUE(find.Open("meshes/*.im", "FindStore"));
    ASSERT_TRUE(find.Next());
    EXPECT_EQ(find.Name(), "Body.IM");
    EXPECT_EQ(find.Size(), 4);
    File::Subst("findstore", nullptr);
}

// Kinds and sizes are what the entries were when listed or, for links and
// sizes, when first asked; an entry gone by then reads as an empty file, a
// link to nothing as a file of the link's own size.
TEST_F(FileSystemTest, FindTellsKindAndSizeOfEveryEntry)
{
    tree_.MakeFile("Kinds/file.bin", "12345");
    tree_.MakeFolder("Kinds/folder");
    tree_.MakeFile("Kinds/gone.txt", "soon gone");
    ASSERT_EQ(symlink(At("Kinds/folder").c_str(), At("Kinds/linked-folder").c_str()), 0);
    ASSERT_EQ(symlink(At("Kinds/file.bin").c_str(), At("Kinds/linked-file").c_str()), 0);
    ASSERT_EQ(symlink(At("Kinds/nowhere").c_str(), At("Kinds/dangling").c_str()), 0);
    struct Case {
        const char* name;
        bool folder;
        int64_t size;
    } cases[] = {
        {"dangling", false, static_cast<int64_t>(At("Kinds/nowhere").size())},
        {"file.bin", false, 5},
        {"folder", true, 0},
        {"gone.txt", false, 0},
        {"linked-file", false, 5},
        {"linked-folder", true, 0},
    };
    File::Find find;
    ASSERT_TRUE(find.Open(At("Kinds/*").c_str()));
    ASSERT_EQ(unlink(At("Kinds/gone.txt").c_str()), 0);
    for (const Case& c : cases) {
        ASSERT_TRUE(find.Next()) << c.name;
        EXPECT_EQ(find.Name(), c.name);
        EXPECT_EQ(find.IsDirectory(), c.folder) << c.name;
        EXPECT_EQ(find.Attributes(), c.folder ? File::Find::AttributeDirectory : File::Find::AttributeNormal) << c.name;
        EXPECT_EQ(find.Size(), c.size) << c.name;
    }
    EXPECT_FALSE(find.Next());
    EXPECT_EQ(find.Attributes(), 0u);
    EXPECT_EQ(find.Size(), 0);
}

TEST(FileWildcardTest, MatchTable)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*.*", "nodot", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*b*", "xaxxbx", true},
        {"a*", "", false},
        {"", "", true},
        {"*.", "nodot", false},
        {"a*b*c*d*e*f", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File::Find::Match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}
