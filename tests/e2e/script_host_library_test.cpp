// Library objects through scripts in the script host, on library assets installed in a real daemon: one object per asset, plug-in calls, tokens and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness/e2e_harness.h"
#include "e2e/script_host_support.h"
#include "support/script_host_installation.h"

namespace {

using HostScripts::CallRow;

// There are six library assets, one for each case: a scripted class with a plug-in, no script, a
// plug-in that does not exist, a class not derived from Library, a non-library kind, and a class
// name the script lacks.
constexpr const char* Probe = "<kuid:424242:4301>";
constexpr const char* PlainLibrary = "<kuid:424242:4302>";
constexpr const char* NoPlugin = "<kuid:424242:4303>";
constexpr const char* Broken = "<kuid:424242:4304>";
constexpr const char* Scenery = "<kuid:424242:4305>";
constexpr const char* NoClass = "<kuid:424242:4306>";

// Describe, Call, Granted and GrantedById each recur across the tests below, so their signatures
// are kept here.
const std::string Describe = "$string@LibraryProbe::Describe(string)";
const std::string Call = "$string@LibraryProbe::Call(string,string,bool,bool)";
const std::string Granted = "$bool@LibraryProbe::Granted(string,string,string,string)";
const std::string GrantedById = "$bool@LibraryProbe::GrantedById(string,string,string,string,string)";

class ScriptHostLibrary : public KorvelTest::ScriptHostInstallation {
protected:
    void SetUp() override
    {
        // The plug-in the probe library names, where the loader looks.
        std::filesystem::create_directories(installation.PathOf("bin/plugins"));
        std::filesystem::copy_file(std::string(KORVEL_TEST_PLUGINS_DIR) + "/kni_test_plugin.so",
                                   installation.PathOf("bin/plugins/kni_test_plugin.so"));
        // Script files are written into an asset's Incoming folder before that asset is installed.
        installation.WriteFile("Incoming/Probe/probe_library.gs",
                               "include \"Library.gs\"\nclass ProbeLibrary isclass Library { };\n");
        InstallNamedAsset("Probe", Probe, "Probe Library",
                          "kind \"library\"\nscript \"probe_library\"\nclass \"ProbeLibrary\"\n"
                          "native-plugin \"kni_test_plugin\"\n");
        InstallNamedAsset("Plain", PlainLibrary, "Plain Library", "kind \"library\"\n");
        InstallNamedAsset("NoPlugin", NoPlugin, "No Plugin", "kind \"library\"\nnative-plugin \"no_such_plugin\"\n");
        // Its class is no KorvelGameObject: Init cannot run.
        installation.WriteFile("Incoming/Broken/broken_library.gs",
                               "include \"gs.gs\"\nclass BrokenLibrary isclass GameObject { };\n");
        InstallNamedAsset("Broken", Broken, "Broken Library",
                          "kind \"library\"\nscript \"broken_library\"\nclass \"BrokenLibrary\"\n");
        InstallNamedAsset("Scenery", Scenery, "Scenery", "kind \"scenery\"\n");
        // Its script has no class of the name its config gives.
        installation.WriteFile("Incoming/NoClass/other_library.gs",
                               "include \"Library.gs\"\nclass OtherLibrary isclass Library { };\n");
        InstallNamedAsset("NoClass", NoClass, "No Class",
                          "kind \"library\"\nscript \"other_library\"\nclass \"MissingLibrary\"\n");
    }
};

// Every "0" and "1" becomes an int, because the probe's bool parameters take ints. Any other text,
// including "null" and the empty string, is passed as a string, so no string argument can be
// exactly "0" or "1".
std::vector<std::string> StrWords(const std::vector<std::string>& texts)
{
    std::vector<std::string> words;
    for (const std::string& text : texts) {
        if (text == "0" || text == "1") {
            words.push_back("--int");
        } else {
            words.push_back("--str");
        }
        words.push_back(text);
    }
    return words;
}

// Each of the failing libraries is expected to yield "none" rather than a failed call. The log is
// then checked for each failure by kind.
TEST_F(ScriptHostLibrary, OneStartedObjectPerLibraryAssetOrNone)
{
    const HostScripts::HostRun run =
        HostScripts::ExpectCalls("library_probe.gs", "LibraryProbe",
                                 {
                                     {"$bool@LibraryProbe::Same(string)", StrWords({Probe}), "ok 1"},
                                     {Describe, StrWords({Probe}), "ok \"ProbeLibrary of Probe Library\""},
                                     // Without a script of its own a library is of the class Library.
                                     {Describe, StrWords({PlainLibrary}), "ok \"Library of Plain Library\""},
                                     {Describe, StrWords({Scenery}), "ok \"none\""},
                                     {Describe, StrWords({Broken}), "ok \"none\""},
                                     // A library whose class never bound goes too (the run ends with
                                     // nothing alive).
                                     {Describe, StrWords({NoClass}), "ok \"none\""},
                                     {Describe, StrWords({"<kuid:424242:9999>"}), "ok \"none\""},
                                     {Describe, StrWords({"null"}), "fail", "null object at parameter 1"},
                                 },
                                 Root());
    // Scenery is logged as not found, as it is no library. Broken and NoClass are logged as script
    // failures.
    const std::string prefix = "KorvelScriptContext::GetScriptLibrary> ";
    EXPECT_TRUE(HostScripts::Logged(run, prefix + "unable to find Library " + Scenery)) << run.process.out;
    EXPECT_TRUE(HostScripts::Logged(run, prefix + "script failure on Library " + Broken)) << run.process.out;
    EXPECT_TRUE(HostScripts::Logged(run, prefix + "script failure on Library " + NoClass)) << run.process.out;
}

// The two bool words after the function name are passed through to the plug-in call, giving
// results such as "a|b", "a|(null)" and "". A library without a working plug-in returns "" instead
// of failing.
TEST_F(ScriptHostLibrary, CallsReachTheLibrarysPlugIn)
{
    const HostScripts::HostRun run =
        HostScripts::ExpectCalls("library_probe.gs", "LibraryProbe",
                                 {
                                     {Call, StrWords({Probe, "InitCount", "0", "0"}), "ok \"1\""},
                                     {Call, StrWords({Probe, "Join", "0", "0"}), "ok \"a|b\""},
                                     {Call, StrWords({Probe, "Join", "0", "1"}), "ok \"a|(null)\""},
                                     {Call, StrWords({Probe, "Join", "1", "0"}), "ok \"\""},
                                     // Results that are no strings, and unknown functions, give null.
                                     {Call, StrWords({Probe, "AnArray", "0", "0"}), "ok null"},
                                     {Call, StrWords({Probe, "Nothing", "0", "0"}), "ok null"},
                                     {Call, StrWords({Probe, "Missing", "0", "0"}), "ok null"},
                                     {Call, StrWords({Probe, "", "0", "0"}), "fail", "empty string at parameter 1"},
                                     // No plug-in: the empty string and a line in the log.
                                     {Call, StrWords({PlainLibrary, "Join", "0", "0"}), "ok \"\""},
                                     {Call, StrWords({NoPlugin, "Join", "0", "0"}), "ok \"\""},
                                 },
                                 Root());
    // Only the Plain library's unknown-function line is checked here. The line quotes the id
    // together with the asset's name.
    EXPECT_TRUE(HostScripts::Logged(run, std::string("Library.LibraryCall> unknown function 'Join' was called on "
                                                     "object '") +
                                             PlainLibrary + " \"Plain Library\"'"))
        << run.process.out;
}

// A token for "read" validates "read" but not "write" or the empty right. GrantedById passes only
// when the checked id is the one the token was issued to, here Probe.
TEST_F(ScriptHostLibrary, TokensIssuedByOneLibraryAreValidatedByAnother)
{
    HostScripts::ExpectCalls(
        "library_probe.gs", "LibraryProbe",
        {
            {Granted, StrWords({Probe, PlainLibrary, "read", "read"}), "ok 1"},
            {Granted, StrWords({Probe, PlainLibrary, "read", "write"}), "ok 0"},
            {Granted, StrWords({Probe, PlainLibrary, "read", ""}), "ok 0"},
            // Issued to another asset than the one that validates.
            {Granted, StrWords({Probe, Probe, "read", "read"}), "ok 1"},
            {GrantedById, StrWords({Probe, PlainLibrary, "read", "read", Probe}), "ok 1"},
            {GrantedById, StrWords({Probe, PlainLibrary, "read", "read", PlainLibrary}), "ok 0"},
            {GrantedById, StrWords({Probe, PlainLibrary, "read", "read", Scenery}), "ok 0"},
            {"$bool@LibraryProbe::Merged(string,string)", StrWords({Probe, PlainLibrary}), "ok 1"},
            {"$void@LibraryProbe::Icon(string)", StrWords({Probe}), "ok void"},
            {"$void@LibraryProbe::IconWithoutAsset(string)", StrWords({Probe}), "fail", "null object at parameter 1"},
        },
        Root());
}

}  // namespace
