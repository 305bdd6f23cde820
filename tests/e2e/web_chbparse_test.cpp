// chbparse end to end: an archive's asset installed, summarised and written again as an archive of its own.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/content_service/content_service.h"
#include "e2e/content_service/sample_archive.h"
#include "support/test_hooks_needed.h"

namespace {

const KUID Sample{321, 654, 0};

void WriteArchiveWithThumbnail(const std::string& path)
{
    SoupHandle entry = ContentService::SampleAssetEntry(Sample, "Parsed");
    entry.SetNamedTag(Zel::PString("category-class"), "line one\\two\r\nline two");
    EXPECT_EQ(ContentService::WriteSampleArchive(entry, path, "\xFF\xD8 not really a jpeg"), "");
}

TEST(WebCHBParseTest, WritesEachAssetAgainWithItsThumbnailAndSummary)
{
    E2E::Installation installation;
    installation.WriteFile("work/keep.txt", "");
    std::string archive = installation.PathOf("work/input.cdp");
    WriteArchiveWithThumbnail(archive);
    E2E::RunResult result = installation.Run({"chbparse", archive});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    for (const char* line : {"; <kuid:321:654> : Name: Parsed", "; <kuid:321:654> : Korvel-build: 3.5",
                             "; <kuid:321:654> : Dependencies: \n", "; <kuid:321:654> : kind: scenery",
                             "; <kuid:321:654> : category-class: line one\\\\two\\nline two"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
    EXPECT_TRUE(installation.Exists("work/kuid 321 654.cdp"));
    EXPECT_TRUE(installation.Exists("work/kuid 321 654.jpg"));
    EXPECT_EQ(installation.Run({"printconfig", "<kuid:321:654>"}).exitStatus, 0);
}

void AddNamedFile(SoupHandle& folder, const char* name, const std::string& bytes)
{
    folder.SetNamedTagBlock(Zel::PString(name), SoupTypeRaw, ACSRawDataCore::Copy(bytes.data(), int32_t(bytes.size())));
}

// A "thumbnails" list of one picture of the given width.
void ListThumbnail(SoupHandle& entry, const char* image, int32_t width)
{
    SoupHandle picture;
    picture.EnsureContainer();
    picture.SetNamedTag(Zel::PString("image"), image);
    picture.SetNamedTagInt(Zel::PString("width"), width);
    SoupHandle list;
    list.EnsureContainer();
    list.SetNamedSoup(Zel::PString("0"), picture);
    entry.SetNamedSoup(Zel::PString("thumbnails"), list);
}

// The asset's own picture wins over the archive's: the one its config lists at the asked width (240), found
// in any letter case, else its "thumbnail.jpg"; a listed name that leaves the folder is not followed.
TEST(WebCHBParseTest, TheAssetsOwnThumbnailIsCopied)
{
    struct Case {
        const char* listed;  // null: no "thumbnails" list
        int32_t width;
        bool withDefault;  // the folder holds "thumbnail.jpg"
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 0, true, "default picture"},
        {"pictures/thumb240.jpg", 240, true, "listed picture"},
        {"pictures/thumb240.jpg", 120, true, "default picture"},
        {"../outside.jpg", 240, true, "default picture"},
        {nullptr, 0, false, "archive picture"},
    };
    E2E::Installation installation;
    installation.WriteFile("work/keep.txt", "");
    installation.WriteFile("outside.jpg", "outside picture");
    int32_t content = 700;
    for (const Case& test : cases) {
        const KUID id{321, ++content, 0};
        SoupHandle entry = ContentService::SampleAssetEntry(id, "Pictured");
        SoupHandle files = entry.GetNamedSoup(Zel::PString("files"));
        if (test.withDefault)
            AddNamedFile(files, "thumbnail.jpg", "default picture");
        SoupHandle pictures;
        pictures.EnsureContainer();
        AddNamedFile(pictures, "Thumb240.JPG", "listed picture");
        files.SetNamedSoup(Zel::PString("Pictures"), pictures);
        if (test.listed != nullptr)
            ListThumbnail(entry, test.listed, test.width);
        std::string archive = installation.PathOf("work/input.cdp");
        ASSERT_EQ(ContentService::WriteSampleArchive(entry, archive, "archive picture"), "");
        E2E::RunResult result = installation.Run({"chbparse", archive});
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        std::string written = std::string("work/") + id.ToKeywordString().c_str() + ".jpg";
        EXPECT_EQ(installation.ReadFile(written), test.expected) << (test.listed ? test.listed : "(no list)");
    }
}

// The parsed asset is installed but not yet committed when its dependencies are looked for: the daemon must
// take them from the asset's edit copy, or nothing is ever searched for.
TEST(WebCHBParseTest, ADependencyTheServiceOffersIsSearchedForAndInstalled)
{
    const KUID dependency{321, 655, 0};
    ContentService::StandIn service;
    ASSERT_TRUE(service.Start());
    E2E::Installation installation;
    installation.WriteFile(
        "UserData/assets.tdx/kaddaemon.cfg",
        "web-total-timeout 20\nweb-rewrite\n{\n  0\n  {\n    from \"https://cargohub.korvel.invalid\"\n"
        "    to \"" +
            service.BaseUrl() + "\"\n  }\n}\n");
    SoupHandle needed = ContentService::SampleAssetEntry(dependency, "Needed");
    ASSERT_EQ(ContentService::WriteSampleArchive(needed, installation.PathOf("served-dep.cdp")), "");
    service.ServeFile("/dl/dep.cdp", installation.ReadFile("served-dep.cdp"));
    std::string tag = dependency.ToTagString().c_str();
    service.SetSearchAnswer("321:655", ContentService::SearchAnswer({
                                           {tag, tag, service.UrlOf("/dl/dep.cdp"), 500, "Needed"},
                                       }));

    installation.WriteFile("work/keep.txt", "");
    std::string archive = installation.PathOf("work/input.cdp");
    SoupHandle entry = ContentService::SampleAssetEntry(Sample, "Parsed", &dependency);
    ASSERT_EQ(ContentService::WriteSampleArchive(entry, archive), "");
    E2E::RunResult result = installation.Run({"chbparse", archive});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("; <kuid:321:654> : Dependencies: <kuid:321:655>"), std::string::npos) << result.out;
    EXPECT_GE(service.Hits(ContentService::SearchPage), 1);
    EXPECT_EQ(service.Hits("/dl/dep.cdp"), 1);
    EXPECT_EQ(installation.Run({"printconfig", tag}).exitStatus, 0);
}

// An asset the daemon will not export (here: larger than a lowered export
// limit) is summarised without its archive, and the one error line about it
// is the daemon's reason: not followed by the builder's missing-KUID line,
// nor wrapped in a failed write of an archive that was never built.
TEST(WebCHBParseTest, AnAssetTheDaemonWillNotExportGetsTheDaemonsReasonAlone)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    installation.WriteFile("work/keep.txt", "");
    SoupHandle entry = ContentService::SampleAssetEntry(Sample, "Weighty");
    SoupHandle files = entry.GetNamedSoup(Zel::PString("files"));
    AddNamedFile(files, "weight.txt", std::string(80000, 'w'));
    std::string archive = installation.PathOf("work/input.cdp");
    ASSERT_EQ(ContentService::WriteSampleArchive(entry, archive), "");
    E2E::RunOptions smallExports;
    smallExports.environment = {"KAD_TEST_EXPORT_LIMIT=131072"};
    E2E::RunResult result = installation.Run({"chbparse", archive}, smallExports);
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    // The summary's other lines (its validation among them) are not about the export.
    std::vector<std::string> exportLines;
    for (std::size_t at = 0; at < result.out.size();) {
        std::size_t end = std::min(result.out.find('\n', at), result.out.size());
        std::string line = result.out.substr(at, end - at);
        if (line.find("export") != std::string::npos || line.find("CDP") != std::string::npos ||
            line.find("KUID") != std::string::npos)
            exportLines.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(exportLines.size(), 1u) << result.out;
    EXPECT_EQ(
        exportLines[0].rfind("- <kuid:321:654> : Unable to export asset <kuid:321:654>: The asset's files hold ", 0),
        0u)
        << result.out;
    EXPECT_NE(exportLines[0].find("; an exported asset holds at most 131072 bytes"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("valid KUID"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("; <kuid:321:654> : Name: Weighty"), std::string::npos) << result.out;
    EXPECT_FALSE(installation.Exists("work/kuid 321 654.cdp"));
}

// An asset whose own archive cannot be written (its name is taken by a
// folder) fails the command, with the line that says why; the rest of its
// summary is still written.
TEST(WebCHBParseTest, AnAssetWhoseArchiveCannotBeWrittenFailsTheCommand)
{
    E2E::Installation installation;
    installation.WriteFile("work/kuid 321 654.cdp/keep.txt", "");
    std::string archive = installation.PathOf("work/input.cdp");
    WriteArchiveWithThumbnail(archive);
    E2E::RunResult result = installation.Run({"chbparse", archive});
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    EXPECT_NE(result.out.find("- <kuid:321:654> : Unable to write asset to CDP: Unable to write archive file \"" +
                              installation.PathOf("work/kuid 321 654.cdp") + "\": a folder has that name"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("; <kuid:321:654> : kind: scenery"), std::string::npos) << result.out;
    EXPECT_TRUE(installation.Exists("work/kuid 321 654.cdp/keep.txt"));
}

TEST(WebCHBParseTest, AnUnreadableArchiveInstallsNothing)
{
    E2E::Installation installation;
    installation.WriteFile("work/broken.cdp", "not an archive at all");
    E2E::RunResult result = installation.Run({"chbparse", installation.PathOf("work/broken.cdp")});
    EXPECT_EQ(result.exitStatus, 255) << result.out;
    EXPECT_NE(result.out.find("broken.cdp"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("OK (1 Errors"), std::string::npos) << result.out;
}

}  // namespace
