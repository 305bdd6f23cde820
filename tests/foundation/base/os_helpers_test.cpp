// Operating-system helpers: launch modes, the URL-protocol command, Korvel.cfg and the simulator's command line.
#include "foundation/base/os_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/file_text.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace {

// Stores each 32-bit word lowest byte first, so the settings file images come out the same on any
// host byte order.
void WriteWords(const std::string& file, const std::vector<uint32_t>& words)
{
    std::ofstream out(file, std::ios::binary);
    for (uint32_t word : words) {
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        out.write(reinterpret_cast<const char*>(bytes), 4);
    }
}

// Copies the float's bit pattern into a word so it can be stored among the integer fields of a
// settings file.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The four words that open a versioned settings file; a file that does not start with them is read
// as version 0.
const std::vector<uint32_t> Signature = {0x2B746B3E, 0x0A80C2BE, 0x168401F7, 0x01D1EE3C};

}  // namespace

TEST(OSHelpersTest, ShowModeOfTheLaunchFlags)
{
    struct Case {
        uint32_t flags;
        int32_t mode;
    } cases[] = {{0, 1}, {1, 7}, {2, 0}, {3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LaunchShowMode(c.flags), c.mode) << c.flags;
}

TEST(OSHelpersTest, LaunchProcessStartsADetachedProgramInItsFolder)
{
    KorvelTest::TempFolder folder{"oshelpers"};
    std::string marker = folder.Root() + "/ran";
    std::string script = folder.Root() + "/probe.sh";
    {
        std::ofstream out(script);
        // The script writes its working folder into the file named by its first argument.
        out << "pwd > \"$1\"\n";
    }
    std::string parameters = script + " " + marker;
    // A positive process id shows the launch worked, and passing the folder is what sets the
    // script's working folder.
    int pid = LaunchProcess("/bin/sh", parameters.c_str(), folder.Root().c_str(), LaunchHidden);
    ASSERT_GT(pid, 0);
    waitpid(pid, nullptr, 0);
    std::string workingFolder;
    // The marker is polled for up to 500 × 10 ms, 5 s, so the check does not depend on the script
    // having finished when waitpid returns.
    for (int i = 0; i < 500 && workingFolder.empty(); ++i) {
        std::ifstream in(marker);
        std::getline(in, workingFolder);
        if (workingFolder.empty())
            usleep(10000);
    }
    EXPECT_EQ(workingFolder, folder.Root());
    // A program that does not exist gives 0 instead of a process id.
    EXPECT_EQ(LaunchProcess((folder.Root() + "/missing").c_str(), "", folder.Root().c_str(), LaunchHidden), 0);
}

TEST(OSHelpersTest, URLProtocolCommandQuotesAnUnquotedPath)
{
    // A bare path is put in quotes and " \"%1\"" is added; a path already in quotes is not quoted
    // again.
    EXPECT_EQ(BuildURLProtocolCommand("/opt/Korvel/bin/korvel.exe"), "\"/opt/Korvel/bin/korvel.exe\" \"%1\"");
    EXPECT_EQ(BuildURLProtocolCommand("\"/opt/k.exe\""), "\"/opt/k.exe\" \"%1\"");
}

TEST(OSHelpersTest, URLProtocolIsRegisteredAsTheUsersHandlerKeepingOtherLines)
{
    struct Case {
        const char* name;
        bool xdgFolders;         // XDG_DATA_HOME and XDG_CONFIG_HOME set (else the defaults below HOME)
        const char* listBefore;  // null: no mimeapps.list yet
        const char* listAfter;
    };
    // mimeapps.list lives under XDG_CONFIG_HOME or HOME/.config, and the desktop entry under
    // XDG_DATA_HOME or HOME/.local/share. The handler line goes at the top of [Default
    // Applications] and replaces an older one even with spaces around '='. Comments and other
    // sections stay as they were, [Removed Associations] is not touched, and a last line is given
    // its newline.
    const Case cases[] = {
        {"no list yet", false, nullptr,
         "[Default Applications]\nx-scheme-handler/korvel=korvel-url-protocol.desktop\n"},
        {"a list of other handlers", true,
         "# mine\n[Added Associations]\ntext/plain=edit.desktop;\n[Default Applications]\nx-scheme-handler/"
         "http=web.desktop\n",
         "# mine\n[Added Associations]\ntext/plain=edit.desktop;\n[Default Applications]\nx-scheme-handler/"
         "korvel=korvel-url-protocol.desktop\nx-scheme-handler/http=web.desktop\n"},
        {"an older handler of the scheme", false,
         "[Default Applications]\nx-scheme-handler/http=web.desktop\nx-scheme-handler/korvel = old.desktop\n"
         "[Removed Associations]\nx-scheme-handler/korvel=gone.desktop",
         "[Default Applications]\nx-scheme-handler/http=web.desktop\nx-scheme-handler/"
         "korvel=korvel-url-protocol.desktop\n[Removed Associations]\nx-scheme-handler/korvel=gone.desktop\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KorvelTest::TempFolder home("url-home");
        KorvelTest::ScopedVariable homeVariable("HOME", home.Root().c_str());
        std::string data = test.xdgFolders ? home / "xdg/data" : home / ".local/share";
        std::string config = test.xdgFolders ? home / "xdg/config" : home / ".config";
        // A null value leaves the variable unset for this case, so the defaults below HOME are
        // used.
        KorvelTest::ScopedVariable dataVariable("XDG_DATA_HOME", test.xdgFolders ? data.c_str() : nullptr);
        KorvelTest::ScopedVariable configVariable("XDG_CONFIG_HOME", test.xdgFolders ? config.c_str() : nullptr);
        if (test.listBefore != nullptr)
            KorvelTest::WriteFileText(config + "/mimeapps.list", test.listBefore);

        // The path holds a space, a '%' and a '$'. In the Exec line the '%' is doubled and the '$'
        // comes after two backslashes, and %u passes the URL.
        EXPECT_TRUE(RegisterURLProtocol("/opt/Korvel 100%/bin/korvel$.exe"));

        EXPECT_EQ(KorvelTest::ReadFileText(config + "/mimeapps.list"), test.listAfter);
        EXPECT_EQ(KorvelTest::ReadFileText(data + "/applications/korvel-url-protocol.desktop"),
                  "[Desktop Entry]\nType=Application\nName=URL: Korvel Protocol\n"
                  "Exec=\"/opt/Korvel 100%%/bin/korvel\\\\$.exe\" %u\nNoDisplay=true\n"
                  "MimeType=x-scheme-handler/korvel;\n");
    }
}

TEST(OSHelpersTest, URLProtocolIsNotRegisteredWhereItsFolderCannotBeMade)
{
    KorvelTest::TempFolder home("url-home");
    home.MakeFile("config-is-a-file");
    KorvelTest::ScopedVariable homeVariable("HOME", home.Root().c_str());
    KorvelTest::ScopedVariable dataVariable("XDG_DATA_HOME", (home / "data").c_str());
    KorvelTest::ScopedVariable configVariable("XDG_CONFIG_HOME", (home / "config-is-a-file").c_str());
    // The config folder would have to be made where a plain file lies, so registration fails.
    EXPECT_FALSE(RegisterURLProtocol("/opt/k.exe"));
    EXPECT_FALSE(RegisterURLProtocol("/opt/two\nlines"));
}

TEST(OSHelpersTest, DefaultSettingsGiveTheDefaultCommandLine)
{
    DisplaySettings settings;
    // Default settings give 1024×768 at 32 bits, full screen, four-times multi-sampling and
    // OpenGL, with the prefix and one space in front.
    EXPECT_EQ(BuildSimulatorCommandLine("-x", settings),
              "-x -Width=1024 -Height=768 -ColorBits=32 -fullscreen -multiSample=4 -Render=OpenGL");
}

TEST(OSHelpersTest, EveryOptionInItsPlace)
{
    DisplaySettings settings;
    settings.fullScreen = 0;
    settings.physicalScreenRatio = 1.25f;
    settings.multiSampling = 0;
    settings.openGLRenderer = 0;
    settings.stencil = 0;
    settings.noHardwareTransform = 1;
    settings.groundPolygonOffset = 1;
    settings.verticalSync = 2;
    settings.refreshChoice = 7;
    settings.offsetVertices = 1;
    settings.vertexOffset = 0.25f;
    // An empty prefix still leaves the leading space. A zero multiSampling leaves its option out,
    // the ratio has six decimals, and the vertex offset has one, so 0.25 comes out as 0.2. Zero
    // fullScreen, openGLRenderer and stencil switch to their alternative options.
    EXPECT_EQ(BuildSimulatorCommandLine("", settings),
              " -Width=1024 -Height=768 -ColorBits=32 -windowed -PhysicalScreenRatio=1.250000 -Render=DirectX9"
              " -DisableStencil -nohwtnl -groundpolyoffset -Vsync=2 -Frequency=100 -offsetvertices=0.2");
}

TEST(OSHelpersTest, SettingsFileRoundTripsAsVersionThree)
{
    KorvelTest::TempFolder folder{"oshelpers"};
    DisplaySettings written;
    written.width = 1920;
    written.height = 1080;
    written.multiSampling = 8;
    written.vertexOffset = 1.5f;
    ASSERT_TRUE(WriteDisplaySettings(folder.Root().c_str(), written));
    // The expected size is 16 bytes of signature, a 4-byte version word, then 15 four-byte fields.
    EXPECT_EQ(std::filesystem::file_size(folder.Root() + "/Korvel.cfg"), 16u + 4u + 60u);
    DisplaySettings read;
    ASSERT_TRUE(ReadDisplaySettings(folder.Root().c_str(), read));
    EXPECT_EQ(read.width, 1920u);
    EXPECT_EQ(read.height, 1080u);
    EXPECT_EQ(read.multiSampling, 8u);
    EXPECT_EQ(read.vertexOffset, 1.5f);
}

TEST(OSHelpersTest, FileWithoutSignatureIsVersionZeroAndKeepsMultiSamplingFour)
{
    KorvelTest::TempFolder folder{"oshelpers"};
    // Version 0: fourteen fields, no multi-sampling.
    WriteWords(folder.Root() + "/Korvel.cfg",
               {800, 16, 1, 3, 1, 1, 0, 0, 0, 1, FloatBits(0.75f), 600, 0, FloatBits(0.0f)});
    // A version 0 file is read by field position, and multiSampling, which it lacks, keeps its
    // default of 4.
    DisplaySettings read;
    ASSERT_TRUE(ReadDisplaySettings(folder.Root().c_str(), read));
    EXPECT_EQ(read.width, 800u);
    EXPECT_EQ(read.colourBits, 16u);
    EXPECT_EQ(read.height, 600u);
    EXPECT_EQ(read.fullScreen, 0u);
    EXPECT_EQ(read.vertexOffset, 0.75f);
    EXPECT_EQ(read.multiSampling, 4u);
}

TEST(OSHelpersTest, VersionOneSkipsItsExtraWordAndForcesMultiSampling)
{
    KorvelTest::TempFolder folder{"oshelpers"};
    // Version 1: signature, version word, eight fields, an extra word to skip, then seven more
    // fields.
    std::vector<uint32_t> words = Signature;
    words.push_back(1);
    for (uint32_t word : {1280u, 32u, 0u, 0u, 1u, 1u, 0u, 0u})
        words.push_back(word);
    words.push_back(0xDEADBEEF);  // the extra word of version 1
    for (uint32_t word : {0u, 0u, FloatBits(0.5f), 1024u, 1u, FloatBits(0.0f), 16u})
        words.push_back(word);
    WriteWords(folder.Root() + "/Korvel.cfg", words);
    DisplaySettings read;
    ASSERT_TRUE(ReadDisplaySettings(folder.Root().c_str(), read));
    EXPECT_EQ(read.width, 1280u);
    EXPECT_EQ(read.reserved, 0u);
    EXPECT_EQ(read.height, 1024u);
    // The last stored field is 16, yet multi-sampling comes back as 4, and the skipped word does
    // not land in reserved.
    EXPECT_EQ(read.multiSampling, 4u);
}

TEST(OSHelpersTest, MissingOrFutureFileLeavesTheDefaults)
{
    KorvelTest::TempFolder folder{"oshelpers"};
    DisplaySettings read;
    read.width = 1;
    // A missing file gives false and still puts the defaults back, so width goes from 1 to 1024.
    EXPECT_FALSE(ReadDisplaySettings(folder.Root().c_str(), read));
    EXPECT_EQ(read.width, 1024u);
    std::vector<uint32_t> words = Signature;
    words.push_back(4);
    words.push_back(640);
    WriteWords(folder.Root() + "/Korvel.cfg", words);
    // A file with version 4 is accepted but none of its fields are taken, so 640 is ignored and
    // the width stays 1024.
    EXPECT_TRUE(ReadDisplaySettings(folder.Root().c_str(), read));
    EXPECT_EQ(read.width, 1024u);
}
