// Archives end to end at their limits: what installs leave out is told, long names travel, configs and sizes beyond the limits are refused alike.
#include "e2e/harness/e2e_harness.h"
#include "support/lzss_test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "soup/acs_raw_data.h"
#include "soup/archive_builder.h"
#include "soup/content_signature.h"
#include "kuid/kuid.h"
#include "zel/lzss_compress.h"
#include "soup/soup_handle.h"
#include "support/nested_soups.h"
#include "support/scratch_tmpfs.h"
#include "support/staged_files.h"
#include "support/test_point.h"
#include "support/test_hooks_needed.h"

namespace fs = std::filesystem;

namespace {

// The KUID most tests install: user 4242, content 1, version 0, which the store keeps under
// "UserData/local/kuid_4242_1_0" as InstalledContents builds the path.
const KUID Asset{4242, 1, 0};

// Copies the KUID's tag string into a std::string, so the tests can compare it with the tags the
// commands print and pass it as a command argument.
std::string LimitTag(const KUID& id)
{
    return id.ToTagString().c_str();
}

// Config text in the CRLF form with the asset's kuid, kind and username; any extra tags (a
// description, deep nesting) are appended after the username line, so callers must end them with
// CRLF themselves.
std::string ConfigFor(const KUID& id, const std::string& rest = std::string())
{
    return "kuid " + LimitTag(id) + "\r\nkind scenery\r\nusername \"Limits\"\r\n" + rest;
}

// The output lines that begin with the prefix ("! ", "- ", "+ ").
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline splits on '\n' only, and rfind(prefix, 0) == 0 is a starts-with test, so only lines
    // that begin exactly with the prefix are kept, in output order.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

RawDataRef Block(const std::string& bytes)
{
    // The size is narrowed to int32_t, so a block must stay below 2 GiB; the largest block built
    // here is 4 MiB.
    return ACSRawDataCore::Copy(bytes.data(), int32_t(bytes.size()));
}

// The 4-byte declared length and the LZSS stream, as exports store files.
std::string Compressed(const std::string& bytes, uint32_t declared)
{
    // Four bytes for the declared length, the input's size for the stream, and 64 bytes more of
    // room; the buffer is trimmed after compressing.
    std::string out(bytes.size() + 64 + 4, '\0');
    // Little-endian: byte i takes bits 8i to 8i+7, so declared 999 (0x3E7) gives E7 03 00 00. The
    // prefix is whatever the caller passes, not necessarily the true size.
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = char(declared >> (8 * i));
    Zel::LZSSCompress coder;
    // The stream is written after the prefix into the rest of the buffer; the returned count is
    // the number of stream bytes written.
    const size_t written = coder.CompressBlock(&out[4], out.size() - 4, bytes.data(), bytes.size(), 1);
    // Keeps the prefix plus exactly the stream written, dropping the unused room.
    out.resize(written + 4);
    return out;
}

// One signed entry of the asset with the files soup (and optionally more
// config tags), written as a one-asset archive.
void WriteArchive(const std::string& path, const KUID& id, SoupHandle files, bool compressed,
                  SoupHandle extra = SoupHandle())
{
    // Builds the entry with the same kind of tags an export carries; the callers read the username
    // "Archived" nowhere, only the KUID.
    SoupHandle entry;
    entry.SetNamedTagKUID(Zel::PString("kuid"), id);
    entry.SetNamedTag(Zel::PString("kind"), "scenery");
    entry.SetNamedTag(Zel::PString("username"), "Archived");
    // An empty handle means no extra tags; the nested-config cases pass a deep soup here to test
    // the config limits.
    if (!extra.IsEmpty())
        entry.SetNamedSoup(Zel::PString("extra"), extra);
    // Callers may pass an empty SoupHandle for the files; this makes it a container before it is
    // set as the entry's "files".
    files.EnsureContainer();
    entry.SetNamedSoup(Zel::PString("files"), files);
    // With the "LZSS" tag, each file block is expected in the form Compressed builds: a 4-byte
    // declared length, then the stream.
    if (compressed)
        entry.SetNamedTag(Zel::PString("compression"), "LZSS");
    // Comes after every tag the install reads is set, including files and compression, so nothing
    // is added to the entry after this step.
    StoreAssetDsid(entry);
    SoupHandle archive;
    // Both calls report failure as a non-empty message. A failed ASSERT returns from WriteArchive
    // alone; the calling test goes on to its own checks.
    ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
    ASSERT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
}

// gtest makes a new fixture for each test, so each test starts with its own Installation and
// store.
class ArchiveLimits : public ::testing::Test {
protected:
    // The installed asset's files, relative to its folder; empty when the
    // store has no revision of it.
    std::set<std::string> InstalledFiles(const KUID& id) const
    {
        // Only the keys of InstalledContents, i.e. paths relative to the leaf folder, such as
        // "art/kept.tga" or "config.txt".
        std::set<std::string> files;
        for (const auto& [path, bytes] : InstalledContents(id))
            files.insert(path);
        return files;
    }

    // The same with each file's bytes.
    std::map<std::string, std::string> InstalledContents(const KUID& id) const
    {
        std::map<std::string, std::string> files;
        // Builds the store folder from the three KUID fields, e.g. Asset gives
        // "UserData/local/kuid_4242_1_0".
        const fs::path key = installation.PathOf("UserData/local/kuid_" + std::to_string(id.user) + "_" +
                                                 std::to_string(id.content) + "_" + std::to_string(id.version));
        // With the error_code form a missing folder makes the loop run zero times instead of
        // throwing, which is how an unknown asset yields an empty map.
        std::error_code ignored;
        for (const auto& revision : fs::directory_iterator(key, ignored)) {
            // Only entries whose names start with "r" count as revisions; anything else in the key
            // folder is skipped.
            if (revision.path().filename().string().rfind("r", 0) != 0)
                continue;
            // Each child of a revision is taken as a leaf, and paths are made relative to it. With
            // several revisions holding the same relative path, whichever is read last wins, since
            // directory order is not fixed.
            for (const auto& leaf : fs::directory_iterator(revision.path())) {
                // Recursive, so files in sub-folders are found, e.g. leaf/Sub/f.txt gives
                // "Sub/f.txt".
                for (const auto& entry : fs::recursive_directory_iterator(leaf.path())) {
                    // Folders are not listed themselves; an empty folder leaves no key.
                    if (!entry.is_regular_file())
                        continue;
                    std::ifstream in(entry.path(), std::ios::binary);
                    files[fs::relative(entry.path(), leaf.path()).string()].assign(std::istreambuf_iterator<char>(in),
                                                                                   std::istreambuf_iterator<char>());
                }
            }
        }
        return files;
    }

    // The status command exits 0 only for an asset the store knows, so this checks that a refused
    // install recorded nothing.
    bool Known(const KUID& id) const { return installation.Run({"status", LimitTag(id)}).exitStatus == 0; }

    // Each test's own installation; the helpers above read its store.
    E2E::Installation installation;
};

// Every entry an archive cannot carry is warned about by installfrompath and createcdp in the
// future tense and by installcdp in the past tense, each with its reason, and installcdp installs
// only the rest.
TEST_F(ArchiveLimits, EntriesAnArchiveInstallLeavesOutAreToldAtEveryStep)
{
    // An entry that an archive install leaves out, and the reason text its warning line ends with.
    struct Skipped {
        std::string path;
        const char* reason;
    };
    // Shared by the names with a non-ASCII byte, a control byte, and the non-ASCII folder name.
    const char* badName = "the name holds a character other than ASCII letters, digits and \" $&'()+,-._~\"";
    const char* leading = "the name begins with a blank, '.' or '~'";
    const std::vector<Skipped> skipped = {
        {"model.bin", "files of type \".bin\" are not installed"},
        {"caf\xc3\xa9.txt", badName},
        {"ctl\x01.txt", badName},
        {" lead.txt", leading},
        {".hidden.txt", leading},
        {"~tmp.txt", leading},
        {"noext", "files without an extension are not installed"},
        {"caf\xc3\xa9", badName},
        {"art/source.psd", "files of type \".psd\" are not installed"},
    };
    // The asset's real config plus two files and a folder that do install.
    installation.WriteFile("src/asset/config.txt", ConfigFor(Asset));
    installation.WriteFile("src/asset/kept.im", "kept");
    installation.WriteFile("src/asset/art/kept.tga", "kept too");
    // The file inside the left-out folder gets no warning of its own: the count below equals the
    // nine entries, with one line for the folder.
    installation.WriteFile("src/asset/caf\xc3\xa9/inner.txt", "inside a folder left out");
    for (const Skipped& entry : skipped) {
        if (entry.path != "caf\xc3\xa9")
            installation.WriteFile("src/asset/" + entry.path, "left out");
    }
    // Each warning names the entry (control characters escaped) and says why.
    auto expectWarnings = [&](const E2E::RunResult& run, const std::string& saying) {
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        std::vector<std::string> warnings = LinesStarting(run.out, "! ");
        EXPECT_EQ(warnings.size(), skipped.size()) << run.out;
        for (const Skipped& entry : skipped) {
            // The control byte shows as the escape "\x01" in the line, so the expected text writes
            // it that way.
            std::string shown = entry.path == "ctl\x01.txt" ? "ctl\\x01.txt" : entry.path;
            // Every line has the form "! <tag> : "<path>" <saying><reason>."; the newline is added
            // to the search so a longer line cannot match by prefix.
            std::string line = "! " + LimitTag(Asset) + " : \"" + shown + "\" " + saying + entry.reason + ".";
            EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
        }
        // The summary must count exactly the nine warnings and no errors.
        EXPECT_NE(run.out.find("OK (0 Errors, " + std::to_string(skipped.size()) + " Warnings)"), std::string::npos);
    };
    // installfrompath and createcdp both warn ahead of time with this wording, while installcdp
    // uses "was not installed: ".
    const std::string later = "will be left out when the asset is installed from an archive: ";
    expectWarnings(installation.Run({"installfrompath", installation.PathOf("src/asset")}), later);
    const std::string exported = installation.PathOf("exported.cdp");
    // createcdp must repeat the same nine warnings, because the archive leaves out the same
    // entries.
    expectWarnings(installation.Run({"createcdp", exported, LimitTag(Asset)}), later);
    ASSERT_TRUE(fs::exists(exported));

    // Deleting first makes installcdp install the asset again from the archive instead of finding
    // it already present.
    ASSERT_EQ(installation.Run({"delete", LimitTag(Asset)}).exitStatus, 0);
    expectWarnings(installation.Run({"installcdp", exported}), "was not installed: ");
    // Only the config (written by the install) and the two files with allowed names and types are
    // left.
    EXPECT_EQ(InstalledFiles(Asset), (std::set<std::string>{"art/kept.tga", "config.txt", "kept.im"}));
}

// Of a config.chump and a config.txt beside it the chump is the config and
// goes out as the entry's tags; the text goes nowhere, and every step that
// tells what an archive leaves out names it.
TEST_F(ArchiveLimits, AConfigTextBesideTheBinaryConfigIsToldAsLeftOut)
{
    // The description exists only in the text config, so it shows which of the two configs the
    // install used.
    installation.WriteFile("src/both/config.txt", ConfigFor(Asset, "description \"only in the text\"\r\n"));
    installation.WriteFile("src/both/kept.im", "kept");
    // The binary config carries the same kuid, kind and username but no description.
    SoupHandle chump;
    chump.SetNamedTagKUID(Zel::PString("kuid"), Asset);
    chump.SetNamedTag(Zel::PString("kind"), "scenery");
    chump.SetNamedTag(Zel::PString("username"), "Limits");
    ASSERT_TRUE(chump.SaveToFile(Zel::PString(), installation.PathOf("src/both/config.chump").c_str()));
    // The single warning both commands must give, word for word.
    const std::string warning = "! " + LimitTag(Asset) +
                                " : \"config.txt\" will be left out when the asset is installed from an archive: the "
                                "asset's config is read from \"config.chump\" beside it, the only config an archive "
                                "carries.";
    const std::string exported = installation.PathOf("both.cdp");
    // Both commands must print exactly this one warning line, and no other.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"installfrompath", installation.PathOf("src/both")},
          std::vector<std::string>{"createcdp", exported, LimitTag(Asset)}}) {
        E2E::RunResult run = installation.Run(command);
        EXPECT_EQ(run.exitStatus, 0) << command[0] << "\n" << run.out;
        EXPECT_EQ(LinesStarting(run.out, "! "), std::vector<std::string>{warning}) << command[0] << "\n" << run.out;
    }
    ASSERT_EQ(installation.Run({"delete", LimitTag(Asset)}).exitStatus, 0);
    E2E::RunResult install = installation.Run({"installcdp", exported});
    EXPECT_EQ(install.exitStatus, 0) << install.out;
    // The install writes config.txt from the chump's tags; the text file beside it did not travel.
    EXPECT_EQ(InstalledFiles(Asset), (std::set<std::string>{"config.txt", "kept.im"}));
    // The missing description proves that the installed config.txt came from the chump and not
    // from the text file.
    EXPECT_EQ(InstalledContents(Asset)["config.txt"].find("only in the text"), std::string::npos);
}

// The line's reason for an entry whose path differs only in letter case
// from an earlier entry's.
std::string TwinReason(const std::string& earlier)
{
    // Reason text for a file that loses to an earlier spelling of the same name, e.g.
    // TwinReason("README.txt") names "README.txt".
    return "it differs only in letter case from \"" + earlier + "\" before it, and the store takes such names as one.";
}

// The line's reason for an entry at the top named like the asset's config.
std::string ConfigNameReason()
{
    // Reason text for a top-level file whose name matches "config.txt" in any letter case.
    return "at the top of an asset the store takes this name for the asset's config, which the install writes as "
           "\"config.txt\".";
}

// The line telling that a folder's files go, or went, into an earlier one.
std::string MergeLine(const std::string& folder, const std::string& into, bool later)
{
    // later=true gives the future form for installfrompath and createcdp; later=false gives "The
    // files of "sub" were installed into "Sub": ..." for installcdp.
    return "The files of \"" + folder + "\" " + (later ? "will go" : "were installed") + " into \"" + into + "\"" +
           (later ? " when the asset is installed from an archive" : "") +
           ": the names differ only in letter case, and the store takes such names as one.";
}

// A folder may hold names that differ only in letter case; the store keeps
// them all, an archive install the first of each (in the export's order,
// capitals first): a later folder's files go into the first folder by the
// same rule. Each step says what an archive leaves out, and where a
// folder's files go.
TEST_F(ArchiveLimits, NamesDifferingOnlyInCaseAreToldAtEveryStepAndTheFirstInstallsWhole)
{
    installation.WriteFile("src/twins/config.txt", ConfigFor(Asset));
    // Named like the config, which an archive install writes as "config.txt".
    installation.WriteFile("src/twins/Config.txt", "not the config");
    installation.WriteFile("src/twins/CONFIG.TXT", "not the config either");
    installation.WriteFile("src/twins/README.txt", "capitals");
    installation.WriteFile("src/twins/readme.txt", "lower case");
    installation.WriteFile("src/twins/Sub/f.txt", "first folder");
    installation.WriteFile("src/twins/sub/F.txt", "second folder");
    installation.WriteFile("src/twins/sub/only.txt", "second folder only");
    const std::string prefix = "! " + LimitTag(Asset) + " : ";
    // The same five lines at every step, in byte order, where capitals sort first: "CONFIG.TXT"
    // before "Config.txt" before "README.txt" before "Sub" before "readme.txt" before "sub".
    // sub/only.txt has no twin and gets no line; it is covered by the merge line.
    const auto expectWarnings = [&](const E2E::RunResult& run, bool later) {
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        const std::string saying =
            later ? "will be left out when the asset is installed from an archive: " : "was not installed: ";
        EXPECT_EQ(LinesStarting(run.out, "! "),
                  (std::vector<std::string>{prefix + "\"CONFIG.TXT\" " + saying + ConfigNameReason(),
                                            prefix + "\"Config.txt\" " + saying + ConfigNameReason(),
                                            prefix + "\"readme.txt\" " + saying + TwinReason("README.txt"),
                                            prefix + MergeLine("sub", "Sub", later),
                                            prefix + "\"sub/F.txt\" " + saying + TwinReason("Sub/f.txt")}))
            << run.out;
        // Exactly five warnings and no errors, so none of the eight files is refused outright.
        EXPECT_NE(run.out.find("OK (0 Errors, 5 Warnings)"), std::string::npos) << run.out;
    };
    expectWarnings(installation.Run({"installfrompath", installation.PathOf("src/twins")}), true);
    // installfrompath keeps all eight files, since the store holds names that differ only in case;
    // the warnings speak only of a later archive install.
    EXPECT_EQ(InstalledFiles(Asset), (std::set<std::string>{"CONFIG.TXT", "Config.txt", "README.txt", "Sub/f.txt",
                                                            "config.txt", "readme.txt", "sub/F.txt", "sub/only.txt"}));
    const std::string exported = installation.PathOf("twins.cdp");
    expectWarnings(installation.Run({"createcdp", exported, LimitTag(Asset)}), true);

    ASSERT_EQ(installation.Run({"delete", LimitTag(Asset)}).exitStatus, 0);
    expectWarnings(installation.Run({"installcdp", exported}), false);
    std::map<std::string, std::string> installed = InstalledContents(Asset);
    // The config is written by the install itself, so only its kuid tag is checked; the rest is
    // compared exactly below.
    EXPECT_NE(installed["config.txt"].find("kuid"), std::string::npos) << installed["config.txt"];
    installed.erase("config.txt");
    // The capital spellings win, and sub/only.txt joins the first folder as Sub/only.txt, keeping
    // its content "second folder only".
    EXPECT_EQ(installed,
              (std::map<std::string, std::string>{
                  {"README.txt", "capitals"}, {"Sub/f.txt", "first folder"}, {"Sub/only.txt", "second folder only"}}));

    // A twin made in an edit copy is told when it is committed.
    E2E::RunResult edit = installation.Run({"edit", LimitTag(Asset)});
    ASSERT_EQ(edit.exitStatus, 0) << edit.out;
    const std::string folder = E2E::PrintedAssetFolder(edit, LimitTag(Asset));
    ASSERT_FALSE(folder.empty()) << edit.out;
    // Adds Sub/F.txt beside the existing Sub/f.txt in the edit copy, so the committed revision
    // holds a new pair of twins.
    std::ofstream(folder + "/Sub/F.txt", std::ios::binary) << "edited twin";
    E2E::RunResult commit = installation.Run({"commit", LimitTag(Asset)});
    EXPECT_EQ(commit.exitStatus, 0) << commit.out;
    // The new capital name now sorts first, so the older Sub/f.txt is the one an archive would
    // leave out.
    EXPECT_EQ(LinesStarting(commit.out, "! "),
              std::vector<std::string>{prefix +
                                       "\"Sub/f.txt\" will be left out when the asset is installed from an "
                                       "archive: " +
                                       TwinReason("Sub/F.txt")})
        << commit.out;
}

// Whichever spelling an archive lists first keeps its name and content; a
// later file is told as left out, a later folder's files join the first
// folder by the same rule. A name the archive holds twice exactly, or the
// config's own name, is told too.
TEST_F(ArchiveLimits, AnArchiveInstallKeepsTheFirstOfNamesDifferingOnlyInCase)
{
    // One archive layout; a case gets its own KUID so both installs land in the same store without
    // meeting each other's asset.
    struct Case {
        const char* label;
        KUID id;
        std::vector<std::string> files;    // in archive order
        std::vector<std::string> folders;  // in archive order, after the files
    };
    // The two cases list the same names in opposite orders, to show the winner is whichever comes
    // first, not whichever has capitals.
    const Case cases[] = {
        {"capitals first", KUID{4242, 11, 0}, {"README.txt", "readme.txt"}, {"Sub", "sub"}},
        {"lower case first", KUID{4242, 12, 0}, {"readme.txt", "README.txt"}, {"sub", "Sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SoupHandle files;
        // A top-level file named like the config comes first in the archive and is refused with
        // ConfigNameReason.
        files.SetNamedTagBlock(Zel::PString("config.txt"), SoupTypeRaw, Block("not the config"));
        for (const std::string& name : c.files)
            files.SetNamedTagBlock(Zel::PString(name.c_str()), SoupTypeRaw, Block("file " + name));
        // Unlike the Set calls, AddNamedTag leaves a second entry with the first file's exact
        // name, which the install refuses as a repeat of an earlier name.
        files.AddNamedTag(Zel::PString(c.files[0].c_str()), "same name again");
        // Each folder holds the shared name "a.txt", a twin across the folders, and a name of its
        // own, "only0.txt" or "only1.txt".
        for (size_t i = 0; i < c.folders.size(); ++i) {
            SoupHandle folder;
            folder.SetNamedTagBlock(Zel::PString("a.txt"), SoupTypeRaw, Block("in " + c.folders[i]));
            folder.SetNamedTagBlock(Zel::PString(("only" + std::to_string(i) + ".txt").c_str()), SoupTypeRaw,
                                    Block("only in " + c.folders[i]));
            files.SetNamedSoup(Zel::PString(c.folders[i].c_str()), folder);
        }
        const std::string path = installation.PathOf(std::string(c.label) + ".cdp");
        WriteArchive(path, c.id, files, false);

        E2E::RunResult run = installation.Run({"installcdp", path});
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        const std::string prefix = "! " + LimitTag(c.id) + " : ";
        // The first folder in archive order keeps its spelling; the second folder's files merge
        // into it.
        const std::string& kept = c.folders[0];
        const std::string& later = c.folders[1];
        // Five lines in archive order: the config-named file, the second file spelling, the exact
        // repeat, the merge of the later folder, and its a.txt twin.
        EXPECT_EQ(LinesStarting(run.out, "! "),
                  (std::vector<std::string>{
                      prefix + "\"config.txt\" was not installed: " + ConfigNameReason(),
                      prefix + "\"" + c.files[1] + "\" was not installed: " + TwinReason(c.files[0]),
                      prefix + "\"" + c.files[0] +
                          "\" was not installed: the archive holds an entry of this same name before it.",
                      prefix + MergeLine(later, kept, false),
                      prefix + "\"" + later + "/a.txt\" was not installed: " + TwinReason(kept + "/a.txt")}))
            << run.out;
        std::map<std::string, std::string> installed = InstalledContents(c.id);
        EXPECT_NE(installed["config.txt"].find("kuid"), std::string::npos) << installed["config.txt"];
        installed.erase("config.txt");
        // E.g. for "lower case first", sub/a.txt holds "in sub", and sub/only1.txt holds "only in
        // Sub", moved from the later folder.
        EXPECT_EQ(installed, (std::map<std::string, std::string>{{c.files[0], "file " + c.files[0]},
                                                                 {kept + "/a.txt", "in " + kept},
                                                                 {kept + "/only0.txt", "only in " + kept},
                                                                 {kept + "/only1.txt", "only in " + later}}));
    }
}

// An archive rewritten in place while it is installed may give the check
// of its signature and the files written two versions of it: the install
// is refused with a line saying why, and nothing is recorded.
TEST_F(ArchiveLimits, AnArchiveChangedWhileItIsInstalledIsRefused)
{
    // The file is changed through a test-hook environment variable, so the test needs a build with
    // test hooks.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    SoupHandle files;
    // Large enough to be read from the file as it is used.
    files.SetNamedTagBlock(Zel::PString("big.dat"), SoupTypeRaw, Block(std::string(3 << 20, 'b')));
    const std::string path = installation.PathOf("changing.cdp");
    // Written plainly, without compression, so the bytes read are the bytes of the file.
    WriteArchive(path, Asset, files, false);
    // Its times in the past: a rewrite within the same clock tick as the
    // archive's writing still shows.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // Sets both the access time and the modification time (the two entries of past) to the same
    // fixed time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);

    E2E::RunOptions changing;
    // Names the point "install.verified" at which the hook rewrites the archive, after the
    // signature is checked and before the files are written.
    changing.environment = {KorvelTest::TestPoint::Entry("KAD_TEST_CHANGE_FILE_AT", "install.verified")};
    E2E::RunResult run = installation.Run({"installcdp", path}, changing);
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The whole output must be this one error and the summary, with no warning and no success
    // line.
    EXPECT_EQ(run.out, "- " + LimitTag(Asset) + " : Failed to install asset " + LimitTag(Asset) +
                           ". The archive file changed while it was read.\n"
                           "OK (1 Errors, 0 Warnings)\n");
    // Neither the store's record nor any installed file may remain after the refusal.
    EXPECT_FALSE(Known(Asset));
    EXPECT_TRUE(InstalledFiles(Asset).empty());
}

TEST_F(ArchiveLimits, NamesThatWouldLeaveTheAssetFolderAreToldAtInstall)
{
    SoupHandle files;
    // A parent reference, a backslash path, an absolute path and a tab; each must stay out of the
    // asset folder.
    const std::vector<std::string> hostile = {"../x.txt", "..\\up.txt", "/etc/abs.txt", "a\tb.txt"};
    for (const std::string& name : hostile)
        files.SetNamedTagBlock(Zel::PString(name.c_str()), SoupTypeRaw, Block("hostile"));
    SoupHandle parent;
    parent.SetNamedTagBlock(Zel::PString("escape.txt"), SoupTypeRaw, Block("escaped"));
    // A folder named "..", with a file in it, is a fifth name to refuse.
    files.SetNamedSoup(Zel::PString(".."), parent);
    // One ordinary file, which must still install next to the refused ones.
    files.SetNamedTagBlock(Zel::PString("ok.txt"), SoupTypeRaw, Block("fine"));
    const std::string path = installation.PathOf("hostile.cdp");
    WriteArchive(path, Asset, files, false);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // Four hostile file names plus the ".." folder gives five warnings.
    EXPECT_EQ(LinesStarting(run.out, "! ").size(), hostile.size() + 1) << run.out;
    // The tab is shown escaped as "\x09"; the other names are shown as they are.
    for (const char* shown : {"../x.txt", "..\\up.txt", "/etc/abs.txt", "a\\x09b.txt", ".."})
        EXPECT_NE(run.out.find(" : \"" + std::string(shown) + "\" was not installed: "), std::string::npos) << shown;
    // Only the config and ok.txt are written, so none of the hostile names left a file anywhere in
    // the leaf.
    EXPECT_EQ(InstalledFiles(Asset), (std::set<std::string>{"config.txt", "ok.txt"}));
}

TEST_F(ArchiveLimits, LongFileNamesSurviveTheirOwnExport)
{
    // 246 + ".txt" is a 250-byte name, well inside the limit.
    const std::string name250 = std::string(246, 'n') + ".txt";
    // 250 + 4 = 254 bytes, the longest name an archive holds.
    const std::string name254 = std::string(250, 'm') + ".txt";
    // The most a Linux name holds, and one byte more than an archive does.
    const std::string name255 = std::string(251, 'x') + ".txt";
    installation.WriteFile("src/long/config.txt", ConfigFor(Asset));
    installation.WriteFile("src/long/" + name250, "250 bytes of name");
    installation.WriteFile("src/long/" + name254, "254 bytes of name");
    installation.WriteFile("src/long/" + name255, "255 bytes of name");
    const std::string tooLong = "! " + LimitTag(Asset) + " : \"" + name255 +
                                "\" will be left out when the asset is installed from an archive: the name is "
                                "longer than the 254 bytes an archive holds.\n";

    // installfrompath succeeds and warns ahead of time about the 255-byte name only.
    E2E::RunResult fromPath = installation.Run({"installfrompath", installation.PathOf("src/long")});
    ASSERT_EQ(fromPath.exitStatus, 0) << fromPath.out;
    EXPECT_NE(fromPath.out.find(tooLong), std::string::npos) << fromPath.out;
    const std::string exported = installation.PathOf("long.cdp");
    E2E::RunResult create = installation.Run({"createcdp", exported, LimitTag(Asset)});
    ASSERT_EQ(create.exitStatus, 0) << create.out;
    EXPECT_NE(create.out.find(tooLong), std::string::npos) << create.out;
    ASSERT_EQ(installation.Run({"delete", LimitTag(Asset)}).exitStatus, 0);

    // The archive never held the long name, so installcdp has nothing to warn about and reports a
    // clean install.
    E2E::RunResult install = installation.Run({"installcdp", exported});
    ASSERT_EQ(install.exitStatus, 0) << install.out;
    EXPECT_EQ(install.out,
              "+ " + LimitTag(Asset) + " : Installed asset " + LimitTag(Asset) + ".\nOK (0 Errors, 0 Warnings)\n");
    // Both names up to 254 bytes arrive intact; the 255-byte one is gone.
    EXPECT_EQ(InstalledFiles(Asset), (std::set<std::string>{"config.txt", name250, name254}));
}

// An asset whose files a reply cannot carry: createcdp prints the daemon's
// reason alone, never the builder's missing-KUID line after it, and writes
// no archive. The large file is sparse, so it takes no room.
TEST_F(ArchiveLimits, AnAssetTooLargeToExportIsRefusedWithItsOwnReasonOnly)
{
    installation.WriteFile("src/big/config.txt", ConfigFor(Asset));
    installation.WriteFile("src/big/small.im", "mesh");
    ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/big")}).exitStatus, 0);
    // The store folder for Asset, whose revision and leaf are found below.
    const fs::path key = installation.PathOf("UserData/local/kuid_4242_1_0");
    fs::path leaf;
    // The single install made one revision with one leaf, so the last leaf found is that one.
    for (const auto& revision : fs::directory_iterator(key))
        for (const auto& entry : fs::directory_iterator(revision.path()))
            leaf = entry.path();
    ASSERT_FALSE(leaf.empty());
    {
        // The scope closes the stream before the file is resized.
        std::ofstream(leaf / "huge.texture").put('t');
    }
    // 1536 << 20 is 1.5 GiB, above the 1024 MiB an export holds; resize_file extends the file
    // without writing data.
    fs::resize_file(leaf / "huge.texture", std::uintmax_t(1536) << 20);

    const std::string archive = installation.PathOf("big.cdp");
    E2E::RunResult create = installation.Run({"createcdp", archive, LimitTag(Asset)});
    EXPECT_EQ(create.exitStatus, 255) << create.out;
    const std::vector<std::string> errors = LinesStarting(create.out, "- ");
    // Exactly one error line, the daemon's reason, with nothing printed after it.
    ASSERT_EQ(errors.size(), 1u) << create.out;
    EXPECT_NE(errors[0].find("an exported asset holds at most 1024 MiB"), std::string::npos) << create.out;
    // No "valid KUID" text may appear, so the builder never reported the asset as missing.
    EXPECT_EQ(create.out.find("valid KUID"), std::string::npos) << create.out;
    // A refused export leaves no archive file behind.
    EXPECT_FALSE(fs::exists(archive));
}

// Assets that together would take the archive past what one archive holds
// (the limit lowered here) are refused by the sizes their entries state as
// they come, nothing of the assets after it shows (the next may already be
// asked for), and the archive of that name stays as it was.
TEST_F(ArchiveLimits, AnArchiveTooLargeIsRefusedAsItsAssetsComeAndKeepsTheOlderFile)
{
    // The archive limit is lowered through a test-hook environment variable.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const KUID second{4242, 2, 0};
    // Each asset holds the same 40,000 bytes, so two of them pass the 60,000-byte limit set below.
    const std::string noise = LZSSTest::NoiseString(40000, 7);
    for (const KUID& id : {Asset, second}) {
        const std::string folder = "src/" + std::to_string(id.content);
        installation.WriteFile(folder + "/config.txt", ConfigFor(id));
        installation.WriteFile(folder + "/noise.im", noise);
        // Each asset gets its own folder, named by its content number, e.g. "src/1" and "src/2".
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf(folder)}).exitStatus, 0);
    }
    // An older archive under the output name, which must survive the refused run unchanged.
    installation.WriteFile("older.cdp", "older");
    const std::string archive = installation.PathOf("older.cdp");
    E2E::RunOptions smallArchives;
    smallArchives.environment = {"KORVEL_TEST_ARCHIVE_LIMIT=60000"};
    E2E::RunResult create =
        installation.Run({"createcdp", archive, LimitTag(Asset), LimitTag(second), "<kuid:4242:99>"}, smallArchives);
    EXPECT_EQ(create.exitStatus, 255) << create.out;
    EXPECT_NE(create.out.find("Unable to write archive file \"" + archive + "\": it would hold "), std::string::npos)
        << create.out;
    EXPECT_NE(create.out.find(" bytes, more than the 60000 one archive can hold"), std::string::npos) << create.out;
    // The run must stop at the limit before the third asset's line is printed.
    EXPECT_EQ(create.out.find("not local"), std::string::npos) << create.out;
    std::ifstream kept(archive);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "older");
    // No staged files for the archive name remain once the run ends.
    EXPECT_TRUE(KorvelTest::StagedFilesOf(archive).empty());
}

TEST_F(ArchiveLimits, ConfigsBeyondTheLimitsAreRefusedAlike)
{
    // One case per config that breaks a limit; each config is checked on installfrompath and,
    // after being slipped into the store, on createcdp.
    struct Case {
        const char* label;
        std::string config;
        const char* reason;
    };
    const Case cases[] = {
        {"2,000 levels", ConfigFor(Asset, TestSupport::NestedSoupText(2000)),
         "config.txt nests containers deeper than 100 levels."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        installation.WriteFile("src/bad/config.txt", c.config);
        E2E::RunResult fromPath = installation.Run({"installfrompath", installation.PathOf("src/bad")});
        EXPECT_EQ(fromPath.exitStatus, 255) << fromPath.out;
        // No KUID was read from the config, so the line shows "<NULL>" and names the folder.
        EXPECT_EQ(fromPath.out, "- <NULL> : Failed to install the asset in " + installation.PathOf("src/bad") + ". " +
                                    c.reason + "\nOK (1 Errors, 0 Warnings)\n");
        EXPECT_FALSE(Known(Asset));

        // An asset whose committed config was changed behind the store's back.
        installation.WriteFile("src/good/config.txt", ConfigFor(Asset));
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/good")}).exitStatus, 0);
        std::string committed;
        // After one install, the store's only config.txt is the one just committed; the loop keeps
        // the last match.
        for (const auto& entry : fs::recursive_directory_iterator(installation.PathOf("UserData/local"))) {
            if (entry.path().filename() == "config.txt")
                committed = entry.path().string();
        }
        ASSERT_FALSE(committed.empty());
        // WriteFile takes a path relative to the installation root, so the absolute store path is
        // made relative first.
        installation.WriteFile(fs::relative(committed, installation.Root()).string(), c.config);
        const std::string output = installation.PathOf("bad.cdp");
        E2E::RunResult create = installation.Run({"createcdp", output, LimitTag(Asset)});
        EXPECT_EQ(create.exitStatus, 255) << create.out;
        // createcdp must refuse with the same reason text that installfrompath gave.
        EXPECT_NE(create.out.find("- " + LimitTag(Asset) + " : Unable to export asset " + LimitTag(Asset) + ": " +
                                  c.reason + "\n"),
                  std::string::npos)
            << create.out;
        EXPECT_FALSE(fs::exists(output));
        // Deleting leaves the store empty for the next case and for the archive checks below.
        ASSERT_EQ(installation.Run({"delete", LimitTag(Asset)}).exitStatus, 0);
    }

    // Archives hold configs already parsed: one nested past what any soup
    // reader takes does not open, one past the config limit is refused by
    // it. Neither installs.
    const std::string hostile = installation.PathOf("hostile.cdp");
    // The deep soup goes in as extra tags of the entry, with an empty files soup.
    WriteArchive(hostile, Asset, SoupHandle(), false, TestSupport::NestedSoup(2000));
    E2E::RunResult unreadable = installation.Run({"installcdp", hostile});
    EXPECT_EQ(unreadable.exitStatus, 255) << unreadable.out;
    // At 2,000 levels the archive cannot be opened at all, so no KUID is known and the line shows
    // "<NULL>".
    EXPECT_EQ(unreadable.out, "- <NULL> : Unable to read the archive: Content could not be read, as the file is not a "
                              "valid CDP\nOK (1 Errors, 0 Warnings)\n");
    const std::string deep = installation.PathOf("deep.cdp");
    // 150 levels opens as an archive but breaks the 100-level config limit, so the line names the
    // KUID.
    WriteArchive(deep, Asset, SoupHandle(), false, TestSupport::NestedSoup(150));
    E2E::RunResult refused = installation.Run({"installcdp", deep});
    EXPECT_EQ(refused.exitStatus, 255) << refused.out;
    EXPECT_EQ(refused.out, "- " + LimitTag(Asset) + " : Failed to install asset " + LimitTag(Asset) +
                               ". The config nests containers deeper than 100 levels.\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_FALSE(Known(Asset));
}

TEST_F(ArchiveLimits, AConfigLineOf100MBIsRefused)
{
    // 100u << 20 is 100 MiB of description on one line, above the 16 MiB limit.
    const std::string config = ConfigFor(Asset, "description \"" + std::string(100u << 20, 'd') + "\"\r\n");
    installation.WriteFile("src/huge/config.txt", config);
    E2E::RunResult run = installation.Run({"installfrompath", installation.PathOf("src/huge")});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The reported size is the whole config, header lines included, so it is taken from
    // config.size() and not from the description alone.
    EXPECT_EQ(LinesStarting(run.out, "- "),
              std::vector<std::string>{"- <NULL> : Failed to install the asset in " + installation.PathOf("src/huge") +
                                       ". config.txt is too large: " + std::to_string(config.size()) +
                                       " bytes, and a config may hold at most 16 MiB."});
    EXPECT_FALSE(Known(Asset));
}

// Other writers put anything in a compressed payload's prefix.
TEST_F(ArchiveLimits, PayloadsInstallByteForByteWhateverTheirPrefix)
{
    std::string text;
    // A linear congruential step with a fixed seed, so the text is the same on every run.
    uint32_t state = 7;
    while (text.size() < (1u << 20)) {
        state = state * 1664525u + 1013904223u;
        // Lines mix plain text with the bytes 0x01 and 0xFF and end in CRLF, so a byte-for-byte
        // compare catches any change; the loop stops at the first size of at least 1 MiB.
        text += "line " + std::to_string(state % 1000) + (state & 0x100 ? " of track\r\n" : " \x01\xff\r\n");
    }
    // Zero, one, a small number, the true size and the largest 32-bit value; only one prefix is
    // true.
    const uint32_t prefixes[] = {0u, 1u, 999u, uint32_t(text.size()), 0xFFFFFFFFu};
    SoupHandle files;
    for (uint32_t prefix : prefixes)
        files.SetNamedTagBlock(Zel::PString(("p" + std::to_string(prefix) + ".txt").c_str()), SoupTypeRaw,
                               Block(Compressed(text, prefix)));
    const std::string path = installation.PathOf("prefixes.cdp");
    // The compression tag makes the install decode every block as prefix plus stream.
    WriteArchive(path, Asset, files, true);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out,
              "+ " + LimitTag(Asset) + " : Installed asset " + LimitTag(Asset) + ".\nOK (0 Errors, 0 Warnings)\n");
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(installation.PathOf("UserData/local"))) {
        // Skips the config the install writes, so only the five payload files are compared.
        if (entry.path().extension() != ".txt" || entry.path().filename() == "config.txt")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string installed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(installed == text) << entry.path() << ": " << installed.size() << " bytes";
        ++checked;
    }
    // All five payloads must be found, so none was skipped or renamed.
    EXPECT_EQ(checked, 5);
}

// Earlier exports of a file that does not compress stored it followed by
// 63 stray bytes; such an export installs the file exactly and says so.
TEST_F(ArchiveLimits, AnExportWithStrayBytesAfterAStoredFileInstallsTheFile)
{
    // 3 MiB of noise from a fixed seed, compared byte for byte below.
    const std::string random = LZSSTest::NoiseString(3 << 20, 2024);
    std::string faulty;
    // A 4-byte little-endian length equal to the noise's true size.
    for (int i = 0; i < 4; ++i)
        faulty.push_back(char(random.size() >> (8 * i)));
    faulty.push_back('\0');
    // The stored bytes are followed by 63 bytes that the declared length does not cover.
    faulty += random + std::string(63, '\x7f');
    SoupHandle art;
    art.SetNamedTagBlock(Zel::PString("photo.jpg"), SoupTypeRaw, Block(faulty));
    SoupHandle files;
    files.SetNamedSoup(Zel::PString("art"), art);
    const std::string path = installation.PathOf("old export.cdp");
    // Written as a compressed archive, so the install reads this block with its declared length.
    WriteArchive(path, Asset, files, true);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // The one warning names the file by its path inside the asset and counts the 63 dropped bytes.
    EXPECT_EQ(LinesStarting(run.out, "! "),
              std::vector<std::string>{"! " + LimitTag(Asset) +
                                       " : \"art/photo.jpg\" holds 63 bytes past its declared length; they were "
                                       "dropped."})
        << run.out;
    EXPECT_NE(run.out.find("OK (0 Errors, 1 Warnings)"), std::string::npos) << run.out;
    ASSERT_EQ(InstalledFiles(Asset), (std::set<std::string>{"art/photo.jpg", "config.txt"}));
    std::string installed;
    for (const auto& entry : fs::recursive_directory_iterator(installation.PathOf("UserData/local"))) {
        if (entry.path().filename() == "photo.jpg") {
            std::ifstream in(entry.path(), std::ios::binary);
            installed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // The installed file must equal the noise exactly, without the stray bytes.
    EXPECT_TRUE(installed == random) << installed.size();
}

TEST_F(ArchiveLimits, StatedSizesBeyondTheFreeSpaceAreRefusedBeforeWriting)
{
    // A 2 MiB tmpfs mounted over the store, so free space is small and known.
    KorvelTest::ScratchTmpfs disk(installation.PathOf("UserData/local"), 2 << 20);
    // When the mount cannot be made, the test is skipped with the reason the helper gives.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    SoupHandle files;
    // One 3 MiB file, more than the whole 2 MiB disk.
    files.SetNamedTagBlock(Zel::PString("big.txt"), SoupTypeRaw, Block(std::string(3 << 20, 'b')));
    const std::string path = installation.PathOf("big.cdp");
    WriteArchive(path, Asset, files, false);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The stated need is given exactly as 3.0 MiB; the free space depends on the mount, so any
    // number in MiB or bytes is accepted.
    EXPECT_TRUE(
        std::regex_match(run.out, std::regex("- <NULL> : Not enough free disk space to install the archive: its "
                                             "files need 3\\.0 MiB, and [0-9.]+ (MiB|bytes) are free\\.\n"
                                             "OK \\(1 Errors, 0 Warnings\\)\n")))
        << run.out;
    EXPECT_FALSE(Known(Asset));
    // The refusal comes before writing, so the mounted folder stays empty.
    EXPECT_TRUE(fs::is_empty(disk.Folder()));
}

// A few kilobytes that decode to 4 MiB, whatever the prefix says: the disk
// bounds the file, and what was written of it goes.
TEST_F(ArchiveLimits, AStreamDecodingPastTheFreeSpaceStopsAndLeavesNothing)
{
    KorvelTest::ScratchTmpfs disk(installation.PathOf("UserData/local"), 2 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    SoupHandle files;
    // 4 MiB of zeros declared as 16 bytes, so the stated size passes the free-space check and only
    // the disk stops the decoding.
    files.SetNamedTagBlock(Zel::PString("zeros.txt"), SoupTypeRaw, Block(Compressed(std::string(4 << 20, '\0'), 16)));
    const std::string path = installation.PathOf("zeros.cdp");
    WriteArchive(path, Asset, files, true);
    // Zeros compress well, so the archive stays under 100,000 bytes.
    ASSERT_LT(fs::file_size(path), 100000u);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The failure is reported as a full disk at write time, with the system's own message.
    EXPECT_EQ(run.out, "- " + LimitTag(Asset) + " : Failed to install asset " + LimitTag(Asset) +
                           ". Unable to write content files to disk: No space left on device\n"
                           "OK (1 Errors, 0 Warnings)\n");
    EXPECT_FALSE(Known(Asset));
    // The part of the file already written is removed, so the mounted folder is empty again.
    EXPECT_TRUE(fs::is_empty(disk.Folder()));
}

TEST_F(ArchiveLimits, AFullDiskDuringExtractionIsCalledThat)
{
    // A 1 MiB tmpfs, enough for the stated sizes but not for the pages they take.
    KorvelTest::ScratchTmpfs disk(installation.PathOf("UserData/local"), 1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    // 900,000 bytes declared fit the free megabyte; stored one 3,000-byte
    // file to a 4 KiB page, they do not.
    SoupHandle files;
    // 300 × 3,000 = 900,000 bytes stated, under 1,048,576; at one 4,096-byte page each they need
    // 1,228,800 bytes.
    for (int i = 0; i < 300; ++i)
        files.SetNamedTagBlock(Zel::PString(("part" + std::to_string(i) + ".txt").c_str()), SoupTypeRaw,
                               Block(std::string(3000, 'p')));
    const std::string path = installation.PathOf("many.cdp");
    WriteArchive(path, Asset, files, false);

    E2E::RunResult run = installation.Run({"installcdp", path});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The same full-disk line as a stream that overflows, not a free-space refusal before writing.
    EXPECT_EQ(run.out, "- " + LimitTag(Asset) + " : Failed to install asset " + LimitTag(Asset) +
                           ". Unable to write content files to disk: No space left on device\n"
                           "OK (1 Errors, 0 Warnings)\n");
    EXPECT_FALSE(Known(Asset));
}

}  // namespace
