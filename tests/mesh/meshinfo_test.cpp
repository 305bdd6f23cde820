// The meshinfo tool: its exact report of well-formed and damaged ".im", ".pm", ".lm" and ".lm.txt" files, its LOD save, and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "mesh/im_writer.h"
#include "mesh/lm_writer.h"
#include "mesh/pm_writer.h"
#include "support/temp_folder.h"

namespace {

struct ToolRun {
    std::string out;
    int status = -1;
};

// Runs the tool at KORVEL_MESHINFO through the shell with the argument string pasted in as is.
// Callers wrap paths that hold spaces in single quotes themselves. Stderr is discarded, so `out`
// holds only standard output, and each test compares that text whole.
ToolRun MeshInfo(const std::string& arguments)
{
    ToolRun run;
    // With stderr sent to /dev/null, any error text the tool writes never reaches `out`. That is
    // why a failed save can still compare equal to just "result 0\n".
    std::string command = std::string(KORVEL_MESHINFO) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened, the run comes back with empty output and status -1. No test
    // expects either value, so the failure shows up in the comparisons.
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // Reads in 4096-byte blocks until fread returns 0 at end of stream, so output of any length is
    // kept whole.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns the wait status. Only a normal exit yields a code; a run ended by a signal
    // leaves -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(MeshInfoTest, ReportsContentsOfAWellFormedMesh)
{
    KorvelTest::TempFolder tree;
    // Each QuadChunk adds 4 vertices and 2 faces. Two chunks therefore give the expected "vertices
    // 8" and "faces 4".
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex"));
    // Of the two textures the first material names, only body.texture is created beside the mesh.
    // grime.texture is reported missing, by its full path in the mesh's folder.
    file.chunks[0].material.textures = {{0, "body.texture", 0}, {0, "grime.texture", 0}};
    file.chunks.push_back(KorvelTest::QuadChunk("glass.m.notex"));
    file.writeInfluences = true;
    file.influences.resize(2);
    file.influences[0].name = "root";
    file.influences[1].name = "arm";
    // An influence with a parent prints that parent's name; "root" has none and prints "-".
    file.influences[1].parent = "root";
    file.influences[1].entries = {{0, {{0, 1.0f}, {1, 0.5f}}}};
    file.writeAttachments = true;
    file.attachments.resize(1);
    file.attachments[0].name = "a.headlight";
    // The folder name holds a space and a non-ASCII letter, so the command line quotes the path.
    tree.MakeFile("Loco Ünicode/body.texture", "x");
    tree.MakeFile("Loco Ünicode/loco.im", KorvelTest::WriteIm(file));
    std::string path = tree / "Loco Ünicode/loco.im";
    ToolRun run = MeshInfo("'" + path + "'");
    EXPECT_EQ(run.status, 0);
    // Report order: counts, materials by index, missing textures, influences, then attachments.
    EXPECT_EQ(run.out, "result 0\n"
                       "chunks 2\n"
                       "vertices 8\n"
                       "faces 4\n"
                       "materials 2\n"
                       "material 0 body.m.onetex\n"
                       "material 1 glass.m.notex\n"
                       "missing-texture " +
                           tree / "Loco Ünicode/grime.texture" +
                           "\n"
                           "influence 0 root -\n"
                           "influence 1 arm root\n"
                           "attachment a.headlight\n");
}

TEST(MeshInfoTest, DamagedFilesPrintOnlyTheirResultAndExitOne)
{
    KorvelTest::TempFolder tree;
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    // The good bytes are taken before the version is changed, so the first case is the first 7
    // bytes of a valid file.
    std::string good = KorvelTest::WriteIm(file);
    // Version 202 is written by the second case only, and the tool answers it with result 4.
    file.chunks[0].geometry.version = 202;
    struct Case {
        std::string bytes;
        std::string out;
    } cases[] = {
        {good.substr(0, 7), "result 3\n"},
        {KorvelTest::WriteIm(file), "result 4\n"},
        {"", "result 2\n"},
    };
    // Every damaged input prints just its one result line and exits 1. The empty file gives result
    // 2, the same as a path that does not exist.
    for (const Case& c : cases) {
        tree.MakeFile("bad.im", c.bytes);
        ToolRun run = MeshInfo(tree / "bad.im");
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 1);
    }
    ToolRun absent = MeshInfo(tree / "absent.im");
    EXPECT_EQ(absent.out, "result 2\n");
    EXPECT_EQ(absent.status, 1);
    // With no arguments the tool prints nothing and exits 2, a status apart from the 1 of a
    // damaged file.
    ToolRun usage = MeshInfo("");
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.status, 2);
}

TEST(MeshInfoTest, ReportsALodMeshAndASecondSaveIsByteIdentical)
{
    KorvelTest::TempFolder tree;
    KorvelTest::LmFile file;
    // Three levels, the last with distance -1. The report says "levels 3" yet prints distances
    // only for levels 0 and 1.
    file.levels = {KorvelTest::QuadLevel(10, 4), KorvelTest::QuadLevel(20.5f, 2), KorvelTest::QuadLevel(-1, 1)};
    // Level names are printed in lower case, so "Night" appears as "night".
    file.named = {{2, "Night", true}, {0, "dusk", false}};
    file.materials[0].textures = {{0, "body.texture", 0}};
    file.boneTable = {{"root", ""}, {"arm", "root"}};
    file.attachments.resize(2);
    // The ":Cull" suffix is cut from the reported name, giving "attachment lamp". The same name
    // then appears again as "cull-attachment lamp".
    file.attachments[0].name = "lamp:Cull";
    file.attachments[1].name = "a.door";
    tree.MakeFile("Lok Ü/lok.lm", KorvelTest::WriteLm(file));
    std::string expected = "result 0\n"
                           "chunks 1\n"
                           "vertices 4\n"
                           "faces 2\n"
                           "materials 1\n"
                           "material 0 body.m.onetex\n"
                           "influence 0 root -\n"
                           "influence 1 arm root\n"
                           "attachment lamp\n"
                           "attachment a.door\n"
                           "levels 3\n"
                           "distance 0 10\n"
                           "distance 1 20.5\n"
                           "named-level night 2\n"
                           "named-level dusk 0\n"
                           "cull-attachment lamp\n";
    // The first run saves the loaded file as first.lm, and the second run loads first.lm and saves
    // second.lm. Both print the same report, and the two saved files must be byte for byte the
    // same.
    ToolRun run = MeshInfo("'" + tree / "Lok Ü/lok.lm" + "' --save '" + tree / "Lok Ü/first.lm" + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    ToolRun again = MeshInfo("'" + tree / "Lok Ü/first.lm" + "' --save '" + tree / "Lok Ü/second.lm" + "'");
    EXPECT_EQ(again.out, expected);
    std::string first = tree.ReadFile("Lok Ü/first.lm");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(tree.ReadFile("Lok Ü/second.lm"), first);
    // A save leaves no "<name>.saving" file behind once it succeeds.
    EXPECT_FALSE(tree.Has("Lok Ü/second.lm.saving"));
}

TEST(MeshInfoTest, LodFailuresAndMisuseOfSave)
{
    KorvelTest::TempFolder tree;
    KorvelTest::LmFile file;
    // Level distances that fall from 20 to 10 are refused with result 3. The save target is never
    // created.
    file.levels = {KorvelTest::QuadLevel(20), KorvelTest::QuadLevel(10)};
    tree.MakeFile("bad.lm", KorvelTest::WriteLm(file));
    ToolRun bad = MeshInfo(tree / "bad.lm" + " --save " + tree / "out.lm");
    EXPECT_EQ(bad.out, "result 3\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(tree.Has("out.lm"));

    file.levels = {KorvelTest::QuadLevel(0)};
    tree.MakeFile("good.lm", KorvelTest::WriteLm(file));
    // A folder that does not exist cannot take the file: the run fails and says why.
    ToolRun unwritable = MeshInfo(tree / "good.lm" + " --save " + tree / "none/out.lm");
    EXPECT_EQ(unwritable.out, "result 0\n");
    EXPECT_EQ(unwritable.status, 1);

    KorvelTest::ImFile indexed;
    indexed.chunks.push_back(KorvelTest::QuadChunk());
    tree.MakeFile("mesh.im", KorvelTest::WriteIm(indexed));
    // --save on an indexed ".im" file exits 2, and so does an option other than --save.
    EXPECT_EQ(MeshInfo(tree / "mesh.im" + " --save " + tree / "out.lm").status, 2);
    EXPECT_EQ(MeshInfo(tree / "good.lm" + " --keep " + tree / "out.lm").status, 2);
}

// Saving replaces an older file of the name, the loaded file itself
// included, and leaves a file whose name differs only in letter case alone.
TEST(MeshInfoTest, SaveReplacesTheFileOfItsNameOnly)
{
    KorvelTest::TempFolder tree;
    KorvelTest::LmFile file;
    file.levels = {KorvelTest::QuadLevel(0), KorvelTest::QuadLevel(30)};
    const std::string lod = KorvelTest::WriteLm(file);
    tree.MakeFile("lok.lm", lod);
    // The report of the unsaved file is the reference every saved copy must reproduce. Only its
    // first 9 characters, "result 0\n", are asserted before use.
    const std::string report = MeshInfo(tree / "lok.lm").out;
    ASSERT_EQ(report.substr(0, 9), "result 0\n");
    tree.MakeFile("Other.lm", "another file");
    struct Case {
        const char* existing;
        const char* target;
    };
    // The second case saves over its own source, lok.lm. The third case loads that rewritten
    // lok.lm, so it must still give the same report. "other.lm" differs from the existing
    // "Other.lm" only in case.
    const Case cases[] = {{"out.lm", "out.lm"}, {nullptr, "lok.lm"}, {nullptr, "other.lm"}};
    for (const Case& c : cases) {
        if (c.existing)
            tree.MakeFile(c.existing, "an older file");
        ToolRun run = MeshInfo(tree / "lok.lm" + " --save " + tree / c.target);
        EXPECT_EQ(run.status, 0) << c.target;
        EXPECT_EQ(run.out, report) << c.target;
        EXPECT_EQ(MeshInfo(tree / c.target).out, report) << c.target;
        EXPECT_FALSE(tree.Has(std::string(c.target) + ".saving")) << c.target;
    }
    // Other.lm still holds its own text after "other.lm" was saved.
    EXPECT_EQ(tree.ReadFile("Other.lm"), "another file");
}

// A later level whose material an earlier level holds keeps it, though an
// equal material comes before it there: a save of a saved file is the same
// file, instead of the level's material swapping at every save.
TEST(MeshInfoTest, ALevelKeepsAMaterialAnEarlierLevelHolds)
{
    KorvelTest::TempFolder tree;
    KorvelTest::LmFile file;
    file.materials.resize(2);
    file.materials[1].name = "paint.m.onetex";
    file.levels = {KorvelTest::QuadLevel(10), KorvelTest::QuadLevel(20, 1.0f, 1)};
    // Level 0 gets a copy of its chunk that uses material 1, so level 0 holds both materials.
    file.levels[0].chunks.push_back(file.levels[0].chunks[0]);
    file.levels[0].chunks[1].material = 1;
    tree.MakeFile("lok.lm", KorvelTest::WriteLm(file));
    const char* names[] = {"lok.lm", "first.lm", "second.lm", "third.lm"};
    // Three saves in a chain: lok to first, first to second, second to third. The original lok.lm
    // is never compared, only the saves with each other.
    for (size_t i = 0; i + 1 < std::size(names); ++i)
        ASSERT_EQ(MeshInfo(tree / names[i] + " --save " + tree / names[i + 1]).status, 0) << names[i];
    const std::string first = tree.ReadFile("first.lm");
    EXPECT_TRUE(tree.ReadFile("second.lm") == first) << "the second save differs from the first";
    EXPECT_TRUE(tree.ReadFile("third.lm") == first) << "the third save differs from the first";
}

TEST(MeshInfoTest, ReportsALodTextDescription)
{
    KorvelTest::TempFolder tree;
    KorvelTest::ImFile near;
    near.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex", 1));
    near.chunks.push_back(KorvelTest::QuadChunk("glass.m.notex", 1));
    KorvelTest::ImFile far;
    far.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex", 2));
    tree.MakeFile("lok/a.im", KorvelTest::WriteIm(near));
    tree.MakeFile("lok/b.im", KorvelTest::WriteIm(far));
    // Distances come from the numbers after "mesh". The named entry "Damaged" reuses a.im and is
    // reported as level 0, lower-cased. calcPoint adds no line to the report.
    tree.MakeFile("lok/lok.lm.txt", "version 1.00\n"
                                    "mesh 0 { name a.im }\n"
                                    "mesh 50 { name b.im }\n"
                                    "mesh Damaged { name a.im; animated true }\n"
                                    "calcPoint Near\n");
    ToolRun run = MeshInfo(tree / "lok/lok.lm.txt" + " --save " + tree / "lok/lok.lm");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result 0\n"
                       "chunks 1\n"
                       "vertices 4\n"
                       "faces 2\n"
                       "materials 2\n"
                       "material 0 body.m.onetex\n"
                       "material 1 glass.m.notex\n"
                       "levels 2\n"
                       "distance 0 0\n"
                       "distance 1 50\n"
                       "named-level damaged 0\n");
    // The binary file written by the save reports exactly what the text description did.
    ToolRun binary = MeshInfo(tree / "lok/lok.lm");
    EXPECT_EQ(binary.out, run.out);
}

TEST(MeshInfoTest, LevelsNamingEqualMaterialsShareTheEarlierLevelsMaterial)
{
    // The levels name two materials that differ in name only: the manager
    // makes two, the material's equality test accepts them, and the later
    // level takes the earlier one's.
    KorvelTest::TempFolder tree;
    KorvelTest::ImFile near;
    near.chunks.push_back(KorvelTest::QuadChunk("body.m.onetex", 1));
    KorvelTest::ImFile far;
    // The far level's material differs from the near one only in name. The report lists one
    // material.
    far.chunks.push_back(KorvelTest::QuadChunk("paint.m.onetex", 2));
    tree.MakeFile("lok/a.im", KorvelTest::WriteIm(near));
    tree.MakeFile("lok/b.im", KorvelTest::WriteIm(far));
    tree.MakeFile("lok/lok.lm.txt", "version 1.00\n"
                                    "mesh 0 { name a.im }\n"
                                    "mesh 50 { name b.im }\n");
    ToolRun run = MeshInfo(tree / "lok/lok.lm.txt" + " --save " + tree / "lok/lok.lm");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result 0\n"
                       "chunks 1\n"
                       "vertices 4\n"
                       "faces 2\n"
                       "materials 1\n"
                       "material 0 body.m.onetex\n"
                       "levels 2\n"
                       "distance 0 0\n"
                       "distance 1 50\n");
    // The saved file holds the one material.
    EXPECT_EQ(MeshInfo(tree / "lok/lok.lm").out, run.out);
}

TEST(MeshInfoTest, ReportsAProgressiveMeshAndRefusesADamagedRefinementBlock)
{
    KorvelTest::TempFolder tree;
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    KorvelTest::PmBlock block;
    block.levels = {{}, {{0, {{0, 1, 1, {5}}}}}};
    // The refinement block is appended after the indexed-mesh bytes through `tail`. The report
    // shows only the base mesh, with no level lines.
    file.tail = KorvelTest::WritePm(block);
    tree.MakeFile("rock.pm", KorvelTest::WriteIm(file));
    ToolRun run = MeshInfo(tree / "rock.pm");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result 0\n"
                       "chunks 1\n"
                       "vertices 4\n"
                       "faces 2\n"
                       "materials 1\n"
                       "material 0 body.m.onetex\n");
    block.levels[1][0].edits[0].positions = {6};  // past the six indices
    file.tail = KorvelTest::WritePm(block);
    tree.MakeFile("bad.pm", KorvelTest::WriteIm(file));
    ToolRun bad = MeshInfo(tree / "bad.pm");
    // A block edit that points outside the index data makes the whole file fail with result 3.
    EXPECT_EQ(bad.out, "result 3\n");
    EXPECT_EQ(bad.status, 1);
}

// A face count the indices cannot form (a fuzzed ".pm" counted 838860859
// faces over six indices) is bad format in every binary kind, and the tool
// prints only the result; the same file with its own count reads.
TEST(MeshInfoTest, AFaceCountTheIndicesCannotFormIsRefused)
{
    KorvelTest::TempFolder tree;
    // The first pass keeps each writer's own face count; the second overrides it with the huge
    // count.
    for (std::optional<uint32_t> faces : {std::optional<uint32_t>(), std::optional<uint32_t>(838860859u)}) {
        KorvelTest::ImFile indexed;
        indexed.chunks.push_back(KorvelTest::QuadChunk());
        indexed.chunks[0].geometry.faceCount = faces;
        // The copy is taken after faceCount is set, so the ".pm" file carries the same count as
        // the ".im".
        KorvelTest::ImFile progressive = indexed;
        KorvelTest::PmBlock block;
        block.levels = {{}, {{0, {{0, 1, 1, {5}}}}}};
        progressive.tail = KorvelTest::WritePm(block);
        KorvelTest::LmFile lod;
        lod.levels = {KorvelTest::QuadLevel(0)};
        lod.levels[0].chunks[0].geometry.faceCount = faces;
        tree.MakeFile("m.im", KorvelTest::WriteIm(indexed));
        tree.MakeFile("m.pm", KorvelTest::WriteIm(progressive));
        tree.MakeFile("m.lm", KorvelTest::WriteLm(lod));
        for (const char* name : {"m.im", "m.pm", "m.lm"}) {
            SCOPED_TRACE(std::string(name) + (faces ? " patched" : ""));
            ToolRun run = MeshInfo(tree / name);
            if (faces) {
                EXPECT_EQ(run.out, "result 3\n");
                EXPECT_EQ(run.status, 1);
            } else {
                // Only the first four lines are compared, because the reports of the three kinds
                // differ after them.
                const std::string head = "result 0\nchunks 1\nvertices 4\nfaces 2\n";
                EXPECT_EQ(run.out.substr(0, head.size()), head);
                EXPECT_EQ(run.status, 0);
            }
        }
    }
}

// A file far larger than memory that is no mesh of its kind is refused from
// its first bytes, as a small one is: the tool never reads the rest. The
// files are sparse, so they take no room.
TEST(MeshInfoTest, AHugeFileThatIsNoMeshIsRefusedFromItsHeader)
{
    KorvelTest::TempFolder tree;
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"huge.im", "PK\x03\x04 not a mesh"},
        {"huge.pm", std::string("JIRF\x10\0\0\0LODM", 12)},
        {"huge.lm", std::string("JIRF\x10\0\0\0IDXM", 12)},
    };
    for (const auto& c : cases) {
        tree.MakeFile(c.name, c.head);
        const std::string path = tree / c.name;
        // truncate extends the file to 2^40 bytes. Past the header the file reads as zero bytes,
        // so the header alone must lead to the refusal.
        ASSERT_EQ(truncate(path.c_str(), off_t(1) << 40), 0);
        ToolRun run = MeshInfo("'" + path + "'");
        EXPECT_EQ(run.out, "result 3\n") << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
    }
}
