// Time, random numbers, options, log, OS object, render kernel, resource system, plug-ins and ids.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/temp_folder.h"
#include "zel/log.h"
#include "zel/options.h"
#include "zel/os.h"
#include "zel/plugin.h"
#include "zel/rand.h"
#include "zel/render_kernel.h"
#include "zel/resource_system.h"
#include "zel/time.h"
#include "zel/uid.h"
#include "support/test_hooks_needed.h"

TEST(TimeTest, ClockMovesForwardAndDelayClampsNegatives)
{
    uint64_t start = Zel::Time::Ms();
    double seconds = Zel::Time::GetSeconds();
    // A negative delay returns at once; only the 5 ms delay has to elapse for the check below to
    // hold.
    Zel::Time::Delay(-50);
    Zel::Time::Delay(0);
    Zel::Time::Delay(5);
    // At least 5 ms must pass, and GetSeconds must have strictly increased.
    EXPECT_GE(Zel::Time::Ms(), start + 5);
    EXPECT_GT(Zel::Time::GetSeconds(), seconds);
}

TEST(RandTest, NextIntStaysInsideInclusiveRange)
{
    Zel::Rand::Seed(1234);
    std::set<int> seen;
    // With 2000 draws over 36 values every value is expected to appear, which shows that both
    // bounds are inclusive.
    for (int i = 0; i < 2000; ++i) {
        int value = Zel::Rand::NextInt(0, 35);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 35);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 36u);  // both ends reachable
    EXPECT_EQ(Zel::Rand::NextInt(7, 7), 7);
    // Reversed bounds still give a value within the pair.
    int swapped = Zel::Rand::NextInt(5, -5);
    EXPECT_TRUE(swapped >= -5 && swapped <= 5);
    // Reseeding with the same value repeats the same draw.
    Zel::Rand::Seed(99);
    int a = Zel::Rand::NextInt(0, 1000000);
    Zel::Rand::Seed(99);
    EXPECT_EQ(Zel::Rand::NextInt(0, 1000000), a);
    Zel::Rand::Randomise();
    double d = Zel::Rand::NextDouble();
    // After Randomise, NextDouble stays in [0, 1).
    EXPECT_TRUE(d >= 0.0 && d < 1.0);
}

TEST(OptionsTest, KeysAreCaseInsensitiveAndLaterWordsWin)
{
    // Words are split on runs of spaces, and in look-ups neither case nor a leading dash matters.
    Zel::Options options("-render=OpenGL -hidewindow  -LogFile=/dev/null");
    EXPECT_TRUE(options.Has("HideWindow"));
    EXPECT_TRUE(options.Has("-RENDER"));
    EXPECT_STREQ(options.Get("render"), "OpenGL");
    EXPECT_STREQ(options.Get("logfile"), "/dev/null");
    EXPECT_STREQ(options.Get("missing", "default"), "default");
    EXPECT_FALSE(options.Has("NullRender"));
    // A later word with an existing key replaces the value instead of adding an entry, so the
    // count is 4: render, hidewindow, LogFile and NullRender.
    options.ProcessRaw("-NullRender -Render=none");
    EXPECT_TRUE(options.Has("nullrender"));
    EXPECT_STREQ(options.Get("render"), "none");
    EXPECT_EQ(options.Count(), 4u);
    options.Remove("HIDEWINDOW");
    EXPECT_FALSE(options.Has("hidewindow"));
    // Output keeps first-seen order and the key spelling from the first appearance, with the
    // updated value and the removed key left out.
    EXPECT_EQ(options.ToString(), "-render=none -LogFile=/dev/null -NullRender");
}

TEST(OptionsTest, TypedValuesAndLists)
{
    Zel::Options options("-Automip=none -MaxTextureSize=512,256 -Compression=dxt1,,dxt5 -Anisotropy=4 -Scale=0.5");
    EXPECT_STREQ(options.Get("AutoMip"), "none");
    EXPECT_EQ(options.GetInt("anisotropy", 1), 4);
    EXPECT_EQ(options.GetInt("missing", -3), -3);
    EXPECT_FLOAT_EQ(options.GetFloat("scale", 1.0f), 0.5f);
    std::vector<std::string> items;
    size_t cursor = 0;
    std::string item;
    // The cursor walks the comma list in order; an empty item between two commas is still
    // returned.
    while (options.GetNext("compression", cursor, item))
        items.push_back(item);
    EXPECT_EQ(items, (std::vector<std::string>{"dxt1", "", "dxt5"}));
    cursor = 0;
    ASSERT_TRUE(options.GetNext("maxtexturesize", cursor, item));
    EXPECT_EQ(item, "512");
    ASSERT_TRUE(options.GetNext("maxtexturesize", cursor, item));
    EXPECT_EQ(item, "256");
    // False once the list is exhausted, and false at once for a key that is absent.
    EXPECT_FALSE(options.GetNext("maxtexturesize", cursor, item));
    cursor = 0;
    EXPECT_FALSE(options.GetNext("missing", cursor, item));
}

TEST(LogTest, LinesGoWhereInitSends)
{
    Zel::LogClient* client = Zel::Log::GetClient("Korvel");
    // One client per name: asking again gives back the same pointer.
    EXPECT_EQ(client, Zel::Log::GetClient("Korvel"));
    EXPECT_EQ(client->Name(), "Korvel");
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    Zel::Log::SetOutput(capture);
    // Passed through %s, the percent signs stay literal; a missing newline is added, and one
    // already given is not doubled.
    client->OutputString(2, "%s", "Class::Method> 100% literal %d");
    client->OutputString(2, "count=%d\n", 3);
    // With a null output, lines are dropped; the captured text ends before "dropped".
    Zel::Log::SetOutput(nullptr);
    client->OutputString(2, "%s", "dropped");
    rewind(capture);
    char text[256] = {};
    size_t length = fread(text, 1, sizeof(text) - 1, capture);
    fclose(capture);
    EXPECT_EQ(std::string(text, length), "Class::Method> 100% literal %d\ncount=3\n");
    EXPECT_EQ(client->GetLevel(), 2);

    // Init with a file sends output there instead of stdout; -LogStdOut turns stdout on, and
    // Shutdown turns it off.
    EXPECT_TRUE(Zel::Log::Init(Zel::Options("-LogFile=/dev/null")));
    EXPECT_FALSE(Zel::Log::IsWritingToStdout());
    client->OutputString(2, "%s", "into the void");
    EXPECT_TRUE(Zel::Log::Init(Zel::Options("-LogStdOut")));
    EXPECT_TRUE(Zel::Log::IsWritingToStdout());
    Zel::Log::Shutdown();
    EXPECT_FALSE(Zel::Log::IsWritingToStdout());
}

// A log file is read while the program runs: each line is in it as soon as
// it is logged, a long one whole, and a new Init starts the file afresh.
TEST(LogTest, LogFileHoldsEachLineAtOnceAndInitTruncates)
{
    KorvelTest::TempFolder folder;
    const std::string path = folder / "engine.log";
    const std::string option = "-LogFile=" + path;
    auto fileText = [&path] {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    Zel::LogClient* client = Zel::Log::GetClient("Korvel");
    // A line far longer than an ordinary one has to reach the file whole.
    const std::string longLine(70000, 'L');
    ASSERT_TRUE(Zel::Log::Init(Zel::Options(option.c_str())));
    client->OutputString(2, "%s", "first");
    // The file is read back immediately after each call, so every line must already be written
    // out.
    EXPECT_EQ(fileText(), "first\n");
    client->OutputString(2, "%s", longLine.c_str());
    EXPECT_EQ(fileText(), "first\n" + longLine + "\n");
    // A second Init on the same path starts the file afresh.
    ASSERT_TRUE(Zel::Log::Init(Zel::Options(option.c_str())));
    client->OutputString(2, "again=%d", 2);
    EXPECT_EQ(fileText(), "again=2\n");
    Zel::Log::Shutdown();
    // After Shutdown nothing more is written to the file.
    client->OutputString(2, "%s", "after shutdown");
    EXPECT_EQ(fileText(), "again=2\n");
    // Init fails when the log file's folder does not exist.
    EXPECT_FALSE(Zel::Log::Init(Zel::Options(("-LogFile=" + (folder / "missing/engine.log")).c_str())));
}

TEST(EngineObjectsTest, HeadlessStartUpSucceedsForBothRenderOptions)
{
    for (const char* words : {"-render=OpenGL -hidewindow -LogFile=/dev/null", "-NullRender -LogStdOut"}) {
        // Both option sets have to start without a visible window.
        Zel::OS os("KorvelUtil", words);
        EXPECT_TRUE(os.Init()) << words;
        EXPECT_EQ(os.GetName(), "KorvelUtil");
        Zel::ResourceSystem resources;
        EXPECT_TRUE(resources.Init(os.GetOptions()));
        // A fresh resource system has nothing unused in its cache.
        EXPECT_EQ(resources.DumpUnusedResourcesFromCache(), 0);
        Zel::RenderKernel kernel(nullptr, 8.0f);
        EXPECT_TRUE(kernel.Init(&os, 0)) << words;
        EXPECT_FLOAT_EQ(kernel.GetDetail(), 8.0f);
    }
    Zel::RenderKernel kernel(nullptr, 8.0f);
    // Initialising the kernel with no OS object fails.
    EXPECT_FALSE(kernel.Init(nullptr, 0));
}

TEST(EngineObjectsTest, TestOptionForcesTheRetryPath)
{
    // Skips the test when the test hooks are not present.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The forcing words make both OS Init and kernel Init fail, and adding -NullRender then lets
    // both succeed.
    Zel::OS os("KorvelUtil", "-render=OpenGL -hidewindow -ForceRenderFailure -ForceOSFailure");
    EXPECT_FALSE(os.Init());
    Zel::RenderKernel kernel(nullptr, 8.0f);
    EXPECT_FALSE(kernel.Init(&os, 0));
    os.GetOptions().ProcessRaw("-NullRender");  // what start-up does before retrying
    EXPECT_TRUE(os.Init());
    EXPECT_TRUE(kernel.Init(&os, 0));
    EXPECT_TRUE(kernel.IsNullRender());

    // With =always, the render kernel fails even under -NullRender.
    Zel::OS always("KorvelUtil", "-NullRender -ForceRenderFailure=always");
    EXPECT_TRUE(always.Init());
    Zel::RenderKernel failing(nullptr, 8.0f);
    EXPECT_FALSE(failing.Init(&always, 0));
}

TEST(PluginTest, BmpImageTypeIsFound)
{
    Zel::UId family("4C414E80-BBDA-11d4-9AD7-0001025364B8");
    ASSERT_FALSE(family.IsNull());
    Zel::PluginType* type = nullptr;
    // Lookup returns 0 on success and hands back the type with an extra reference, which is why
    // the count reads 2 and each success is followed by a release.
    ASSERT_EQ(Zel::PluginBase::LookupPluginType(family, "bmp", &type), 0);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetName(), "bmp");
    EXPECT_EQ(type->GetReferenceCount(), 2);
    type->ReleaseReference();
    EXPECT_EQ(Zel::PluginBase::LookupPluginType(family, "BMP", &type), 0);
    type->ReleaseReference();
    // An unknown name returns non-zero and sets the output to null; an unknown family fails too.
    EXPECT_NE(Zel::PluginBase::LookupPluginType(family, "gif", &type), 0);
    EXPECT_EQ(type, nullptr);
    EXPECT_NE(Zel::PluginBase::LookupPluginType(Zel::UId("00000000-0000-0000-0000-000000000001"), "bmp", &type), 0);
}

TEST(PluginTest, RegisterAndUnregister)
{
    Zel::UId family("11111111-2222-3333-4444-555555555555");
    int before = Zel::PluginBase::CountPluginTypes();
    ASSERT_TRUE(Zel::PluginBase::RegisterPluginType(new Zel::PluginType(family, "custom")));
    auto* duplicate = new Zel::PluginType(family, "CUSTOM");
    // A name differing only in case counts as a duplicate; the refused object stays with the
    // caller, who releases it.
    EXPECT_FALSE(Zel::PluginBase::RegisterPluginType(duplicate));
    duplicate->ReleaseReference();
    Zel::PluginType* found = nullptr;
    ASSERT_EQ(Zel::PluginBase::LookupPluginType(family, "custom", &found), 0);
    {
        struct Instance : Zel::PluginInstance {
        } instance;
        // Assign adds a reference that is dropped when the instance goes out of scope.
        instance.Assign(found);
        EXPECT_EQ(found->GetReferenceCount(), 3);
    }
    EXPECT_EQ(found->GetReferenceCount(), 2);
    // Unregistering drops the registry's reference, leaving only the one from Lookup.
    EXPECT_TRUE(Zel::PluginBase::UnregisterPluginType(family, "custom"));
    EXPECT_EQ(found->GetReferenceCount(), 1);
    found->ReleaseReference();
    EXPECT_EQ(Zel::PluginBase::CountPluginTypes(), before);
}

TEST(UIdTest, ParsesAndPrintsGuidText)
{
    // Hex digits of either case are accepted and printed in upper case, and surrounding braces are
    // accepted.
    Zel::UId id("4c414e80-bbda-11D4-9ad7-0001025364b8");
    EXPECT_EQ(id.ToString(), "4C414E80-BBDA-11D4-9AD7-0001025364B8");
    EXPECT_EQ(id, Zel::UId("{4C414E80-BBDA-11d4-9AD7-0001025364B8}"));
    for (const char* bad :
         {"", "4C414E80", "4C414E80-BBDA-11d4-9AD7-0001025364BX", "4C414E80BBDA-11d4-9AD7-0001025364B8-"}) {
        Zel::UId parsed;
        // Each malformed text is refused and leaves the id null.
        EXPECT_FALSE(Zel::UId::Parse(bad, parsed)) << bad;
        EXPECT_TRUE(parsed.IsNull());
    }
    EXPECT_TRUE(Zel::UId(nullptr).IsNull());
}

TEST(EngineObjectsTest, EnvironmentSwitchReachesProcessesWithoutTheOptionWord)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The environment variable forces render failure without the option word; it is set before the
    // OS is initialised and unset at the end so that later tests run without it.
    setenv("KORVEL_TEST_ForceRenderFailure", "1", 1);
    Zel::OS os("KorvelUtil", "-render=OpenGL -hidewindow");
    ASSERT_TRUE(os.Init());
    Zel::RenderKernel kernel(nullptr, 8.0f);
    EXPECT_FALSE(kernel.Init(&os, 0));
    os.GetOptions().ProcessRaw("-NullRender");
    EXPECT_TRUE(kernel.Init(&os, 0));
    unsetenv("KORVEL_TEST_ForceRenderFailure");
}
