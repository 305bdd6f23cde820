// The Soup native class through scripts in the script host: every native, its defaults, the lock rules and bad arguments.
#include <gtest/gtest.h>

#include "e2e/script_host_support.h"

namespace {

using HostScripts::CallRow;

// Expands a short method text to a full void signature of SoupProbe, e.g. "Remove(string)" becomes
// "$void@SoupProbe::Remove(string)". Text already starting with '$' passes unchanged. text must
// not be empty, since front() is read without a check.
std::string SoupProbeSignature(const std::string& text)
{
    return text.front() == '$' ? text : "$void@SoupProbe::" + text;
}

// Names are stored lower-cased, so the tag written as "Speed" reads back through "SPEED" and
// NameAt(0) is "speed". Count is 3 (speed, f and t), because "T" overwrote "t" and the IntOr and
// FloatOr reads of missing names only return the defaults. NameAt out of range gives "" rather
// than failing, and IndexOf of a missing name gives -1.
TEST(ScriptHostSoup, ReadsAndWritesWithLowerCasedNamesAndDefaults)
{
    // A KUID stored as null reads back as "<NULL>", and MissingKuid is 1 for it just as for an
    // absent name. After Remove("SPEED") the lower-cased name is gone.
    HostScripts::ExpectCalls(
        "soup_probe.gs", "SoupProbe",
        {
            {"$int@SoupProbe::IntTag(string,string,int)", {"--str", "Speed", "--str", "SPEED", "--int", "7"}, "ok 7"},
            {"$int@SoupProbe::IntOr(string,int)", {"--str", "none", "--int", "9"}, "ok 9"},
            {"$float@SoupProbe::FloatTag(string,float)", {"--str", "f", "--float", "2.5"}, "ok 2.5"},
            {"$float@SoupProbe::FloatOr(string,float)", {"--str", "nf", "--float", "1.25"}, "ok 1.25"},
            // A null text is stored as the empty text.
            {"$string@SoupProbe::Text(string,string)", {"--str", "t", "--null"}, "ok \"\""},
            {"$string@SoupProbe::Text(string,string)", {"--str", "T", "--str", "x y"}, "ok \"x y\""},
            {"$string@SoupProbe::Read(string)", {"--null"}, "fail", "null string at parameter 1"},
            {"$string@SoupProbe::Read(string)", {"--str", ""}, "fail", "empty string at parameter 1"},
            {"$int@SoupProbe::Count()", {}, "ok 3"},
            {"$string@SoupProbe::NameAt(int)", {"--int", "0"}, "ok \"speed\""},
            {"$string@SoupProbe::NameAt(int)", {"--int", "3"}, "ok \"\""},
            {"$string@SoupProbe::NameAt(int)", {"--int", "-1"}, "ok \"\""},
            {"$int@SoupProbe::IndexOf(string)", {"--str", "F"}, "ok 1"},
            {"$int@SoupProbe::IndexOf(string)", {"--str", "zz"}, "ok -1"},
            {"$int@SoupProbe::IndexOf(string)", {"--null"}, "fail", "null string at parameter 1"},
            {"$string@SoupProbe::KuidTag(string,string)",
             {"--str", "K", "--str", "<kuid2:12:34:5>"},
             "ok \"<kuid2:12:34:5>\""},
            {"$string@SoupProbe::NullKuidTag(string)", {"--str", "nk"}, "ok \"<NULL>\""},
            {"$bool@SoupProbe::MissingKuid(string)", {"--str", "nothing"}, "ok 1"},
            {"$bool@SoupProbe::MissingKuid(string)", {"--str", "nk"}, "ok 1"},
            {SoupProbeSignature("Remove(string)"), {"--str", "SPEED"}, "ok void"},
            {"$int@SoupProbe::IndexOf(string)", {"--str", "speed"}, "ok -1"},
            {SoupProbeSignature("Remove(string)"), {"--str", ""}, "fail", "empty string at parameter 1"},
        });
}

// Each message carries the refusing native's name before "> ". Writing into a locked parent fails
// with "parent soup is locked", while nesting a locked soup as the child fails with "sub-soup
// parameter is locked" instead.
TEST(ScriptHostSoup, SubSoupsAreSharedAndLockedViewsRefuseEveryChange)
{
    // Shared by the string, int, float and nested-soup writes, which all report SetNamedTag. KUID
    // writes report SetNamedKUID.
    const std::string parentLocked = "Soup.SetNamedTag> parent soup is locked";
    HostScripts::ExpectCalls(
        "soup_probe.gs", "SoupProbe",
        {
            {"$string@SoupProbe::Shared()", {}, "ok \"seen\""},
            {"$bool@SoupProbe::SubLocked()", {}, "ok 1"},
            {"$bool@SoupProbe::MissingSubLocked()", {}, "ok 1"},
            {"$int@SoupProbe::MissingSubCount()", {}, "ok 0"},
            {"$bool@SoupProbe::OwnLocked()", {}, "ok 0"},
            {SoupProbeSignature("WriteLocked()"), {}, "fail", parentLocked},
            {SoupProbeSignature("WriteLockedInt()"), {}, "fail", parentLocked},
            {SoupProbeSignature("WriteLockedFloat()"), {}, "fail", parentLocked},
            {SoupProbeSignature("WriteLockedKuid()"), {}, "fail", "Soup.SetNamedKUID> parent soup is locked"},
            {SoupProbeSignature("RemoveLocked()"), {}, "fail", "Soup.RemoveNamedTag> parent soup is locked"},
            {SoupProbeSignature("ClearLocked()"), {}, "fail", "Soup.Clear> parent soup is locked"},
            {SoupProbeSignature("CopyLocked()"), {}, "fail", "Soup.Copy> parent soup is locked"},
            {SoupProbeSignature("NestLocked()"), {}, "fail", parentLocked},
            {SoupProbeSignature("AddUniqueLocked()"), {}, "fail", "Soup.AddUniqueNamedSoup> parent soup is locked"},
            {SoupProbeSignature("NestLockedChild()"), {}, "fail", "Soup.SetNamedTag> sub-soup parameter is locked"},
            {SoupProbeSignature("AddUniqueLockedChild()"),
             {},
             "fail",
             "Soup.AddUniqueNamedSoup> sub-soup parameter is locked"},
            // Nothing changed, and reading a locked soup works.
            {"$string@SoupProbe::StillThere()", {}, "ok \"seen\""},
        });
}

// Copying from null fails at parameter 1, and nesting a null soup fails at parameter 2, where the
// sub-soup is passed. A non-soup object is refused by its type, not as null.
TEST(ScriptHostSoup, CopiesClearsUniqueNamesAndBadObjects)
{
    HostScripts::ExpectCalls(
        "soup_probe.gs", "SoupProbe",
        {
            {"$string@SoupProbe::Unique()", {}, "ok \"0,2\""},
            {"$string@SoupProbe::Text(string,string)", {"--str", "a", "--str", "b"}, "ok \"b\""},
            // The copy is deep: a later change of the source does not show in it.
            {"$int@SoupProbe::CopyOther()", {}, "ok 102"},
            {"$int@SoupProbe::CopySelf()", {}, "ok 0"},
            {"$int@SoupProbe::Cleared()", {}, "ok 0"},
            {SoupProbeSignature("CopyNull()"), {}, "fail", "null object at parameter 1"},
            {SoupProbeSignature("NestNull()"), {}, "fail", "null object at parameter 2"},
            {SoupProbeSignature("CopyBare()"), {}, "fail", "incorrect parameter type at parameter 1"},
            {SoupProbeSignature("Log()"), {}, "ok void"},
        });
}

TEST(ScriptHostSoup, LogWritesTheSoupToTheScriptLog)
{
    // Runs the single Log call in its own host process. The run must end cleanly, and the script
    // log must contain "speed", a name held in lower case as in the first test.
    const HostScripts::HostRun run =
        HostScripts::RunHost("soup_probe.gs", "SoupProbe", {"--call", SoupProbeSignature("Log()")});
    HostScripts::ExpectCleanEnd(run);
    EXPECT_TRUE(HostScripts::Logged(run, "speed")) << run.process.out;
}

}  // namespace
