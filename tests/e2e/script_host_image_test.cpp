// The Image native class through scripts in the script host: a drawn picture against its golden, text, sizes and bad arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e/script_host_support.h"
#include "support/golden_image.h"
#include "support/temp_folder.h"
#include "support/test_hooks_needed.h"
#include "zel/bitmap.h"

namespace {

using HostScripts::CallRow;

// The file of Debian's fonts-dejavu-core the goldens are drawn from.
constexpr const char* DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The text before the first space becomes the return type and the rest the method, so "int Draw()"
// turns into "$int@ImageProbe::Draw()". A text with no space uses the whole text for both parts.
std::string ImageProbeSignature(const std::string& text)
{
    return "$" + text.substr(0, text.find(' ')) + "@ImageProbe::" + text.substr(text.find(' ') + 1);
}

TEST(ScriptHostImage, ADrawnPictureMatchesItsGolden)
{
    // The drawn picture is only dumped through test hooks, and the goldens were drawn with this
    // exact font file, so the test skips when either is missing.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    struct stat info;
    if (stat(DejaVuSans, &info) != 0)
        GTEST_SKIP() << DejaVuSans << " is missing (make deps installs fonts-dejavu-core)";
    KorvelTest::TempFolder pictures;
    E2E::RunOptions options;
    // The first variable sends the host's images into the temp folder. The second points the host
    // at the font the goldens were made with.
    options.environment = {"KORVEL_TEST_IMAGE_PNG_DIR=" + pictures.Root(),
                           std::string("KORVEL_TEST_FONT_FILE=") + DejaVuSans};
    // The host binary is run directly here, with --host, the script, its class and one --call,
    // instead of going through ExpectCalls.
    const E2E::RunResult run = E2E::RunProcess(KORVEL_GSRUN,
                                               {"--host", HostScripts::ScriptPath("image_probe.gs"), "ImageProbe",
                                                "--call", ImageProbeSignature("int Draw()")},
                                               options);
    // The script's return value and the LIVE 0 line are both matched as text in the process
    // output.
    EXPECT_NE(run.out.find("CALL $int@ImageProbe::Draw() -> ok 180064"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("LIVE 0"), std::string::npos) << run.out;
    // The probe's first image is the picture, its second the stamp.
    Zel::Bitmap picture;
    ASSERT_TRUE(picture.Load((pictures / "image-1.png").c_str())) << run.out << run.err;
    // The golden is looked up by the name "script_image" in the e2e golden folder.
    EXPECT_TRUE(KorvelTest::MatchesGolden(picture, KORVEL_E2E_GOLDEN_DIR, "script_image"));
}

// The width and height rows are expected to give 0 whenever either size is 0 or negative. A null
// object passed to Import or to drawing fails the call and names the parameter.
TEST(ScriptHostImage, TextSizesSoupsAndBadArguments)
{
    HostScripts::ExpectCalls(
        "image_probe.gs", "ImageProbe",
        {
            {ImageProbeSignature("int Measure(string,int,string)"),
             {"--str", "DejaVu Sans", "--int", "12", "--str", "  "},
             "ok 0"},
            {ImageProbeSignature("int Measure(string,int,string)"),
             {"--str", "swiss", "--int", "12", "--null"},
             "fail",
             "null string at parameter 1"},
            {ImageProbeSignature("void Words(string)"), {"--str", ""}, "fail", "empty string at parameter 3"},
            {ImageProbeSignature("void Face(string)"), {"--null"}, "fail", "null string at parameter 1"},
            {ImageProbeSignature("int NoPixels(int,int)"), {"--int", "0", "--int", "10"}, "ok 0"},
            {ImageProbeSignature("int NoPixels(int,int)"), {"--int", "7", "--int", "-1"}, "ok 0"},
            {ImageProbeSignature("int NoPixels(int,int)"), {"--int", "7", "--int", "3"}, "ok 7003"},
            {ImageProbeSignature("int Resized(int,int,bool)"),
             {"--int", "10", "--int", "10", "--int", "0"},
             "ok 10010"},
            {ImageProbeSignature("int Resized(int,int,bool)"), {"--int", "20", "--int", "5", "--int", "1"}, "ok 20005"},
            {ImageProbeSignature("int Resized(int,int,bool)"), {"--int", "0", "--int", "5", "--int", "1"}, "ok 0"},
            {ImageProbeSignature("bool ExportIsEmptyAndLocked()"), {}, "ok 1"},
            {ImageProbeSignature("void Import(bool)"), {"--int", "0"}, "ok void"},
            {ImageProbeSignature("void Import(bool)"), {"--int", "1"}, "fail", "null object at parameter 1"},
            {ImageProbeSignature("void DrawNone()"), {}, "fail", "null object at parameter 3"},
        });
}

}  // namespace
