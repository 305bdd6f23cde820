// The gsrun harness as outside checks drive it: a real process whose output
// lines are a contract. Every source of the test corpus that compiles must
// load and link with result 0 and leave nothing alive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/file_text.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"

// POSIX has programs declare environ themselves; RunGsrun copies it so the child inherits this
// process's variables.
extern char** environ;

namespace {

// exitCode stays -1 when the spawn fails or the child ends without a normal exit, for example by a
// signal, so such a run never looks like a clean zero.
struct GsrunRun {
    int exitCode = -1;
    // Each entry is one stdout line without its newline, log lines included; Contract filters them
    // afterwards.
    std::vector<std::string> lines;  // stdout
    std::string errors;              // stderr
};

// Spawns the gsrun binary directly, with no PATH search, sends its stdout and stderr to two files
// in a fresh folder, waits for it to end and reads both files back, so each run starts from empty
// output files.
GsrunRun RunGsrun(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {})
{
    KorvelTest::TempFolder tree;
    const std::string out = tree / "out";
    const std::string err = tree / "err";
    // words[0] is both the program path given to posix_spawn and the child's argv[0].
    std::vector<std::string> words = {KORVEL_GSRUN};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv holds pointers into the strings in words, so words must not grow or shrink after this
    // loop.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC together with a folder made for this run means the files hold only this child's
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    GsrunRun run;
    pid_t pid = 0;
    // The extra variables go ahead of the inherited ones, so a lookup that takes the first match
    // sees them; the full-disk test relies on this for TMPDIR.
    std::vector<std::string> environment = extraEnvironment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // posix_spawn reports failure through its return value rather than errno; on failure there is
    // no child to wait for.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn gives exitCode -1 and no lines, which the tests then report as an empty
    // contract.
    if (spawned != 0)
        return run;
    int status = 0;
    // waitpid blocks with no time limit, so a gsrun that never ends hangs the test.
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(KorvelTest::ReadFileText(out));
    // getline splits on newlines, and a final newline does not add an empty last line.
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    run.errors = KorvelTest::ReadFileText(err);
    return run;
}

// The lines that are not script log lines.
std::vector<std::string> Contract(const GsrunRun& run)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        // rfind with position 0 is a starts-with test: "LOG Could not resolve…" is dropped and
        // "LOAD 0" is kept.
        if (line.rfind("LOG ", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

// Finds the first class declaration at the start of a line, allowing any mix of the final, static,
// secured and game modifiers before it. For example, "  static class Train" gives "Train". Without
// multiline mode ^ matches only at the start of the text, so later lines need the \n alternative.
// With no match it returns "None", so gsrun still gets a class argument.
std::string FirstClass(const std::string& path)
{
    static const std::regex declaration(R"((?:^|\n)\s*(?:(?:final|static|secured|game)\s+)*class\s+([A-Za-z_]\w*))");
    const std::string text = KorvelTest::ReadFileText(path);
    std::smatch match;
    return std::regex_search(text, match, declaration) ? match[1].str() : std::string("None");
}

TEST(Gsrun, EveryCorpusSourceThatCompilesLoadsWithResultZero)
{
    std::vector<std::string> sources;
    // Test sources and three fuzz corpora are searched recursively for every .gs file, including
    // sources meant to fail compilation.
    for (const char* root : {KORVEL_TESTS_DIR, KORVEL_FUZZ_CORPUS_DIR "/script_compile",
                             KORVEL_FUZZ_CORPUS_DIR "/script_front_end", KORVEL_FUZZ_CORPUS_DIR "/gsl_writer"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".gs")
                sources.push_back(entry.path().string());
        }
    }
    // Sources that must compile; the others may be compile-error fixtures.
    const std::vector<std::string> mustLoad = {"train.gs",     "vehicle.gs", "dump_main.gs",
                                               "dump_base.gs", "counter.gs", "natives.gs",
                                               "hierarchy.gs", "shapes.gs",  "statements.gs"};
    int loaded = 0;
    for (const std::string& source : sources) {
        // No calls are given, so the contract is either "LOAD n" then "LIVE n", or just "LIVE n"
        // when nothing could be loaded.
        const GsrunRun run = RunGsrun({source, FirstClass(source)});
        const std::vector<std::string> lines = Contract(run);
        const std::string name = std::filesystem::path(source).filename().string();
        // gsrun ends every run it gets past argument parsing with a LIVE line, so an empty
        // contract means the run itself broke; ASSERT stops the whole test there.
        ASSERT_FALSE(lines.empty()) << source << "\n" << run.errors;
        EXPECT_EQ(lines.back(), "LIVE 0") << source;
        // A LOAD line must be followed by the LIVE line, which is why at least two lines are
        // required.
        const bool hasLoad = lines.size() >= 2 && lines[0].rfind("LOAD ", 0) == 0;
        if (hasLoad) {
            // The exit code is not checked here: a class that is missing, including "None" from
            // FirstClass, still prints "LOAD 0" but exits 1.
            EXPECT_EQ(lines[0], "LOAD 0") << source << "\n" << run.errors;
            ++loaded;
        } else {
            // Without a LOAD line the source did not compile or could not be read, and gsrun must
            // exit non-zero and say why on stderr.
            EXPECT_NE(run.exitCode, 0) << source;
            EXPECT_FALSE(run.errors.empty()) << source;
        }
        // Matched by file name alone, so a file with one of these names in any of the roots must
        // load.
        if (std::find(mustLoad.begin(), mustLoad.end(), name) != mustLoad.end()) {
            EXPECT_TRUE(hasLoad) << source << "\n" << run.errors;
        }
    }
    // The listed sources alone give nine loads; corpus files that compile add to the count.
    EXPECT_GE(loaded, int(mustLoad.size()));
}

TEST(Gsrun, CallsPrintTheirResultsAndLiveIsZero)
{
    const std::string natives = std::string(KORVEL_TESTS_DIR) + "/script/vm/corpus/natives.gs";
    // "--seed 1" makes Math::Rand repeatable, which is what fixes the 37. Each --int or --float
    // after a --call is an argument to that call, in order.
    const GsrunRun run =
        RunGsrun({"--seed", "1", natives, "Math", "--call", "$int@Math::Rand(int,int)", "--int", "0", "--int", "100",
                  "--call", "$float@Math::Sqrt(float)", "--float", "4", "--call", "$int@Math::Missing()"});
    // Results print in short form, so Sqrt(4) shows as "2". Missing() fails, but the run continues
    // to the LIVE line.
    EXPECT_EQ(Contract(run), (std::vector<std::string>{"LOAD 0", "CALL $int@Math::Rand(int,int) -> ok 37",
                                                       "CALL $float@Math::Sqrt(float) -> ok 2",
                                                       "CALL $int@Math::Missing() -> fail", "LIVE 0"}));
    // A single failed call is enough to make the exit code 1.
    EXPECT_EQ(run.exitCode, 1);

    // Find gives the index of "x" in "a,b,x", which is 4. UnpackString skips leading spaces and
    // returns the first word, and passing --null returns null.
    const GsrunRun strings =
        RunGsrun({natives, "Str", "--call", "$int@Str::Find(string,string,int)", "--str", "a,b,x", "--str", "x",
                  "--int", "0", "--call", "$string@Str::UnpackString(string)", "--str", "  word rest", "--call",
                  "$string@Str::UnpackString(string)", "--null"});
    // String results print in quotes, while a null result prints as an unquoted null.
    EXPECT_EQ(Contract(strings),
              (std::vector<std::string>{"LOAD 0", "CALL $int@Str::Find(string,string,int) -> ok 4",
                                        "CALL $string@Str::UnpackString(string) -> ok \"word\"",
                                        "CALL $string@Str::UnpackString(string) -> ok null", "LIVE 0"}));
    EXPECT_EQ(strings.exitCode, 0);

    // The method is named through GSObject, yet the object made is a Caller, and the result is the
    // object's own class name.
    const GsrunRun named = RunGsrun({natives, "Caller", "--call", "$string@GSObject::GetGSClassName()"});
    EXPECT_EQ(Contract(named), (std::vector<std::string>{
                                   "LOAD 0", "CALL $string@GSObject::GetGSClassName() -> ok \"Caller\"", "LIVE 0"}));
    EXPECT_EQ(named.exitCode, 0);
}

TEST(Gsrun, ScriptLogLinesComeAsLogLines)
{
    KorvelTest::TempFolder tree;
    // The class declares a native method that has no native to bind to.
    tree.MakeFile("lamp.gs", "class Lamp { public native void Glow(int level); };\n");
    const GsrunRun run = RunGsrun({tree / "lamp.gs", "Lamp"});
    // The raw lines are compared, not Contract, so the check also proves the unresolved link is
    // only logged, before LOAD, and that the load still gives 0 and exit 0.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"LOG Could not resolve native link $void@Lamp::Glow(int)", "LOAD 0",
                                                   "LIVE 0"}));
    EXPECT_EQ(run.exitCode, 0);
}

TEST(Gsrun, FailuresEndWithANonZeroExitAndAReason)
{
    KorvelTest::TempFolder tree;
    // broken.gs lacks the semicolon after its field.
    tree.MakeFile("broken.gs", "class Broken { int speed };\n");
    tree.MakeFile("fine.gs", "class Fine { int speed; };\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> contract;
        int exitCode;
        const char* reason;
    };
    // Usage errors exit 2 before anything runs, so not even LIVE is printed. Load failures exit 1
    // and still print LIVE. A compile error is reported in the "file(line) : " form.
    const Case cases[] = {
        {"no class", {tree / "fine.gs"}, {}, 2, "usage: gsrun"},
        {"an unknown option", {"--what", tree / "fine.gs", "Fine"}, {}, 2, "usage: gsrun"},
        {"a source that does not compile", {tree / "broken.gs", "Broken"}, {"LIVE 0"}, 1, "broken.gs(1) : "},
        {"a class the library lacks", {tree / "fine.gs", "Nothing"}, {"LOAD 0", "LIVE 0"}, 1, "no class Nothing"},
        {"a missing source", {tree / "absent.gs", "A"}, {"LIVE 0"}, 1, "absent.gs"},
        {"a call without a signature", {tree / "fine.gs", "Fine", "--call"}, {}, 2, "usage: gsrun"},
    };
    for (const Case& c : cases) {
        const GsrunRun run = RunGsrun(c.arguments);
        EXPECT_EQ(Contract(run), c.contract) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        // Each reason only has to appear somewhere on stderr.
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << c.what << ": " << run.errors;
    }
}

// A work folder on a file system that fills up: the libraries cannot be
// written, and gsrun says so instead of loading anything.
TEST(Gsrun, AFullDiskIsAReportedFailure)
{
    KorvelTest::TempFolder tree;
    // The mount is 4 << 10, that is 4096 bytes, too small for the written libraries; when it
    // cannot be mounted, Reason says why and the test is skipped.
    KorvelTest::ScratchTmpfs small(tree / "small", 4 << 10);
    if (!small.Mounted())
        GTEST_SKIP() << small.Reason();
    const std::string natives = std::string(KORVEL_TESTS_DIR) + "/script/vm/corpus/natives.gs";
    // TMPDIR sends gsrun's output files to the small mount.
    const GsrunRun run = RunGsrun({natives, "Caller"}, {"TMPDIR=" + small.Folder()});
    // The mount is released right after the run, before any check reads the results.
    small.Unmount();
    // Writing fails before any load, so only the LIVE line remains.
    EXPECT_EQ(Contract(run), std::vector<std::string>{"LIVE 0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("Unable to open output file"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

// The instruction corpus run as outside checks run it: every instruction
// family, a thread that waits, wakes and sleeps, and the router's step.
TEST(Gsrun, TheInstructionCorpusRunsThreadsAndTheRouter)
{
    const std::string source = std::string(KORVEL_TESTS_DIR) + "/script/vm/corpus/instructions.gs";
    // Calls, --step, --dt and --process act in the order given. Start comes before Poke, a step
    // runs, and then Heard reports the poke. After Nap, the first Napped reads 0 and only the
    // second, after "--process 1 --dt 1", reads 1.
    const GsrunRun run = RunGsrun({source,      "Station",
                                   "--call",    "$int@Station::Run()",
                                   "--call",    "$float@Station::Ratio()",
                                   "--call",    "$void@Station::Start()",
                                   "--step",    "1",
                                   "--call",    "$void@Station::Poke(string)",
                                   "--str",     "hello",
                                   "--step",    "1",
                                   "--call",    "$int@Station::Heard()",
                                   "--call",    "$void@Station::Nap()",
                                   "--step",    "2",
                                   "--dt",      "1",
                                   "--call",    "$int@Station::Napped()",
                                   "--process", "1",
                                   "--dt",      "1",
                                   "--call",    "$int@Station::Napped()",
                                   "--call",    "$void@Station::Stop()",
                                   "--step",    "1",
                                   "--dt",      "0.5",
                                   "--call",    "$string@Station::Text()"});
    // The final Text call returns the string poked earlier, after Stop and one more step.
    EXPECT_EQ(Contract(run),
              (std::vector<std::string>{
                  "LOAD 0", "CALL $int@Station::Run() -> ok 1633", "CALL $float@Station::Ratio() -> ok 1",
                  "CALL $void@Station::Start() -> ok void", "CALL $void@Station::Poke(string) -> ok void",
                  "CALL $int@Station::Heard() -> ok 1", "CALL $void@Station::Nap() -> ok void",
                  "CALL $int@Station::Napped() -> ok 0", "CALL $int@Station::Napped() -> ok 1",
                  "CALL $void@Station::Stop() -> ok void", "CALL $string@Station::Text() -> ok \"hello\"", "LIVE 0"}))
        << run.errors;
    EXPECT_EQ(run.exitCode, 0);
}

// Each failure: the call fails with its report and the stack dump, the run
// goes on to the next call, and nothing is left alive.
TEST(Gsrun, EveryFailureIsReportedAndLeavesNothingAlive)
{
    KorvelTest::TempFolder tree;
    struct Failure {
        const char* method;
        const char* report;
    };
    // Every method is written as "int Name(int a) …"; the name is cut out of that exact shape
    // below.
    const Failure failures[] = {
        {"int Div(int a) { return 1 / a; }", "ER_DivideByZero"},
        {"int Index(int a) { int[] x = new int[1]; string s = \"keep\"; x[0] = a; return x[a + 3]; }",
         "ER_ArrayOutOfBounds"},
        {"int Deep(int a) { return Deep(a + 1); }", "ER_StackOverflow"},
        {"int Spin(int a) { Holder h = new Holder(); while (true) { a++; } return a; }", "ER_Timeout"},
        {"int Null(int a) { Holder h; return h.v; }", "ER_NullReference"},
        {"int Unbound(int a) { return Missing(a); }", "ER_NativeCallError"},
        {"int Threads(int a) { int i; for (i = 0; i < 65; i++) Idle(); return 0; }", "ER_ThreadError"},
        {"int Waits(int a) { wait () { on \"Ping\", \"\": return 1; } return 0; }", "ER_ThreadError"},
        {"int Raise(int a) { SendMessage(me, null, \"x\"); return 0; }", "ER_Exception"},
    };
    std::string source = "include \"gs.gs\"\nclass Holder { public int v; public Holder me2; };\n"
                         "class Faulty isclass GameObject {\n  public native int Missing(int a);\n"
                         "  thread void Idle(void) { wait () { on \"Never\", \"\": break; } }\n";
    std::vector<std::string> arguments = {tree / "faulty.gs", "Faulty"};
    for (size_t i = 0; i < std::size(failures); ++i) {
        source += std::string("  public ") + failures[i].method + "\n";
        const std::string method = failures[i].method;
        // For "int Div(int a) …", find('(') is 7, so substr(4, 3) gives "Div".
        const std::string name = method.substr(4, method.find('(') - 4);
        // Each method gets --int 0, which is what makes Div divide by zero and Index read x[3] of
        // a one-element array.
        arguments.insert(arguments.end(), {"--call", "$int@Faulty::" + name + "(int)", "--int", "0"});
    }
    tree.MakeFile("faulty.gs", source + "};\n");
    // The steps come after all the calls, and LIVE 0 must still hold once they have run.
    arguments.insert(arguments.end(), {"--step", "2", "--dt", "0.1"});
    const GsrunRun run = RunGsrun(arguments);
    std::vector<std::string> expected = {"LOAD 0"};
    for (size_t i = 0; i < std::size(failures); ++i) {
        const std::string method = failures[i].method;
        expected.push_back("CALL $int@Faulty::" + method.substr(4, method.find('(') - 4) + "(int) -> fail");
    }
    expected.push_back("LIVE 0");
    EXPECT_EQ(Contract(run), expected) << run.errors;
    // Failed calls make the exit code 1, yet every call line is still printed.
    EXPECT_EQ(run.exitCode, 1);
    for (size_t i = 0; i < std::size(failures); ++i) {
        // Reports are log lines, so they are searched in the raw lines rather than in Contract.
        const std::string report = std::string("LOG Thread Exception: ") + failures[i].report + ", line " +
                                   std::to_string(6 + i) + ", file faulty.gs";
        EXPECT_TRUE(std::find(run.lines.begin(), run.lines.end(), report) != run.lines.end()) << report;
    }
    EXPECT_TRUE(std::find(run.lines.begin(), run.lines.end(), "LOG Stack Dump...") != run.lines.end());
    // Deep's unbounded recursion is what gives the GSStack overflow line.
    EXPECT_TRUE(std::find(run.lines.begin(), run.lines.end(), "LOG GSStack overflow...") != run.lines.end());
}

}  // namespace

// The machine takes a raw word per argument: an argument of the wrong kind
// (an int for a string, which it would follow as a pointer) is refused
// before the call, and the calls around it still run.
TEST(Gsrun, ArgumentsOfTheWrongKindFailTheCallWithAReason)
{
    KorvelTest::TempFolder tree;
    tree.MakeFile("taker.gs", "class Taker\n{\n"
                              "  public string Echo(string s) { return s; }\n"
                              "  public int Twice(int n) { return n * 2; }\n"
                              "  public int Given(Taker other) { if (other) return 1; return 0; }\n"
                              "};\n");
    struct Case {
        const char* signature;
        std::vector<std::string> arguments;
        // An empty reason also means exit 0 is expected.
        const char* reason;  // empty: the call succeeds
        const char* result;
    };
    // --int is refused for a string and --str for an object, each time naming the expected type.
    // --float fits only float parameters, and the argument count must match. --null is accepted
    // for both strings and objects.
    const Case cases[] = {
        {"$string@Taker::Echo(string)", {"--int", "5"}, "argument 1 of $string@Taker::Echo(string) is string", "fail"},
        {"$string@Taker::Echo(string)", {"--float", "5"}, "--float cannot give it", "fail"},
        {"$int@Taker::Given(Taker)", {"--str", "x"}, "argument 1 of $int@Taker::Given(Taker) is Taker", "fail"},
        {"$int@Taker::Given(Taker)", {"--int", "7"}, "--int cannot give it", "fail"},
        {"$int@Taker::Twice(int)", {"--float", "2.5"}, "--float cannot give it", "fail"},
        {"$int@Taker::Twice(int)", {"--int", "1", "--int", "2"}, "takes 1 arguments, 2 given", "fail"},
        {"$int@Taker::Twice(int)", {"--int", "21"}, "", "ok 42"},
        {"$string@Taker::Echo(string)", {"--str", "hi"}, "", "ok \"hi\""},
        {"$string@Taker::Echo(string)", {"--null"}, "", "ok null"},
        {"$int@Taker::Given(Taker)", {"--null"}, "", "ok 0"},
        // Not in the machine's form: the reason names the form it takes.
        {"Twice(int)",
         {"--int", "1"},
         "\"Twice(int)\" is not a method signature: give it as $<result type>@<Class>::<Method>(<parameter types>)",
         "fail"},
        {"Taker::Twice(int)", {"--int", "1"}, "e.g. $void@Lamp::Brighter(int)", "fail"},
        {"$int@Twice(int)", {"--int", "1"}, "is not a method signature", "fail"},
        {"$int@Taker::Twice", {"--int", "1"}, "is not a method signature", "fail"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {tree / "taker.gs", "Taker", "--call", c.signature};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // A good call after the refused one still runs on the same object.
        arguments.insert(arguments.end(), {"--call", "$int@Taker::Twice(int)", "--int", "3"});
        const GsrunRun run = RunGsrun(arguments);
        const std::string call = std::string("CALL ") + c.signature + " -> " + c.result;
        EXPECT_EQ(Contract(run),
                  (std::vector<std::string>{"LOAD 0", call, "CALL $int@Taker::Twice(int) -> ok 6", "LIVE 0"}))
            << c.signature << " " << c.arguments[0] << "\n"
            << run.errors;
        // Only a refused or malformed call sets exit 1.
        EXPECT_EQ(run.exitCode, *c.reason != '\0' ? 1 : 0) << c.signature;
        if (*c.reason != '\0') {
            EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        }
    }
}
