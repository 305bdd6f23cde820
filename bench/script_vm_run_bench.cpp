// script_vm_run_bench: the interpreter on the workloads of
// script_vm_scripts/workloads.gs against their Lua 5.4 twin (lua5.4 run in
// the same run; both print the same checksum), and the threaded dispatch
// against the switch build of the same machine (a second program built
// from the same sources, run from here). Each measured call stays under
// the run budget; the per-call overhead of an empty method is reported.
//   script_vm_run_bench           the table of ratios
//   script_vm_run_bench --raw     "name seconds checksum" lines (for the peer)
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "script/compiler/compile_log.h"
#include "script/compiler/compiler_driver.h"
#include "script/compiler/include_dirs.h"
#include "script/vm/call_script_method.h"
#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_machine.h"
#include "script/vm/gs_router.h"
#include "script/vm/script_instance.h"
#include "zel/file.h"

using namespace GSRuntime;

namespace {

struct Workload {
    const char* name;
    const char* signature;
    // Zero means the method is called with no arguments, because Measure only pushes an argument
    // when it is nonzero; RunLua also passes the value to the Lua twin.
    int32_t argument;
    int calls;  // per measurement
    // Printed in the table as given and never checked against the result.
    const char* goal;
};

// Sized so that one call stays well under the 16,777,216-byte budget.
const Workload kWorkloads[] = {
    {"loop", "$int@Bench::Loop(int)", 300000, 10, "<= 2"},
    {"fib", "$int@Bench::Fib(int)", 25, 10, "<= 2"},
    {"strings", "$int@Bench::Strings(int)", 2000, 10, "<= 3"},
    {"arrays", "$int@Bench::Arrays(int)", 100000, 10, "<= 3"},
    {"objects", "$int@Bench::Objects(int)", 10000, 10, "<= 3"},
    {"empty", "$void@Bench::Empty()", 0, 100000, "per-call overhead"},
};

// The ping-pong row also hands this count to the Lua twin as its argument, with one repetition.
constexpr int kRounds = 10000;  // ping-pong hand-overs per measurement

// For the ping-pong entry, seconds is per hand-over and checksum is the number of hand-overs per
// run. A Lua run whose output does not parse carries checksum -1.
struct Result {
    double seconds = 0;  // per call
    long long checksum = 0;
};

// Keeps everything before the last '/', so "bench/x" gives "bench". With no '/', rfind gives npos
// and substr returns the whole path.
std::string Folder(const char* path)
{
    const std::string text = path;
    return text.substr(0, text.rfind('/'));
}

// The include directory list is shared, so it is emptied before the compile to leave only the core
// and bench script folders, and emptied again afterwards. The compile log is copied to stderr, and
// only an error count of zero counts as success.
bool Compile(const std::string& source, const std::string& output)
{
    GSCompiler::GSCIncludeDirList& dirs = GSCompiler::IncludeDirs();
    GSCompiler::ClearIncludeDirs(dirs);
    dirs.push_back(GSCIncludeDir(Zel::File::Path(KORVEL_CORE_SCRIPTS_DIR), Zel::PString()));
    dirs.push_back(GSCIncludeDir(Zel::File::Path(KORVEL_BENCH_SCRIPTS_DIR), Zel::PString()));
    GSCompileLog log;
    const int errors = GSCompiler::CompileToFile(&log, source.c_str(), output.c_str());
    GSCompiler::ClearIncludeDirs(dirs);
    const char* line = nullptr;
    while (log.TakeLine(&line))
        std::fputs(line, stderr);
    return errors == 0;
}

class World {
public:
    // Both libraries are compiled into `work`, and "vmbench" is substituted for that folder so
    // AddLibraryFolder can load them. Then the Bench class is looked up and two game objects are
    // built, each with a Bench instance on one context. Any failure returns false, and the
    // destructor deletes the objects made so far.
    bool Build(const std::string& work)
    {
        // The || short-circuits, so workloads.gs is only compiled once gs.gs has compiled.
        if (!Compile("gs.gs", work + "/gs.gsl") || !Compile("workloads.gs", work + "/workloads.gsl"))
            return false;
        Zel::File::Subst("vmbench", work.c_str());
        if (!GSMachine::Get()->AddLibraryFolder("vmbench"))
            return false;
        GSLibrary* library = GSMachine::Get()->GetLibraryByName("workloads.gsl");
        GSClass* cls = GSLibrary::FindClass(library, "Bench");
        if (cls == nullptr)
            return false;
        context_ = std::make_unique<GSContext>(new GSRouter);
        for (GSGameObject*& object : objects_) {
            object = new GSGameObject;
            // Each object joins the context's router before its script instance is attached.
            context_->Router()->AddNode(object);
            if (!object->AttachScriptInstance(cls, context_.get()))
                return false;
        }
        return true;
    }
    // Teardown runs in a fixed order: the objects are deleted before the context they were
    // attached to is reset, then the machine is cleared and the "vmbench" substitution is removed.
    ~World()
    {
        for (GSGameObject* object : objects_)
            delete object;
        context_.reset();
        GSMachine::Get()->Clear();
        Zel::File::Subst("vmbench", nullptr);
    }
    // `which` picks object 0 or 1. Callers pass nullptr as `result` when they ignore the return
    // value, as the ping-pong setup does. Returns whether CallScriptMethod succeeded.
    bool Call(int which, const char* signature, std::vector<Slot> args, Slot* result)
    {
        GSScriptInstance* instance = objects_[which]->Instance();
        return CallScriptMethod(instance->cls, instance, signature, args, result);
    }
    // Wraps an object's script instance in a pointer slot, so a Bench method can take the other
    // Bench as its argument.
    Slot Ref(int which) { return Slot::FromPointer(objects_[which]->GetScriptInstance()); }
    GSRouter* Router() { return context_->Router(); }

private:
    std::unique_ptr<GSContext> context_;
    GSGameObject* objects_[2] = {nullptr, nullptr};
};

// Each run makes `calls` calls, the best of 3 runs is kept, and that time is divided by `calls`.
// For example, a best run of 0.02 s over 10 calls gives 2 ms per call. The checksum is the value
// returned by the last call.
Result Measure(World& world, const Workload& workload)
{
    Result result;
    std::vector<Slot> args;
    if (workload.argument != 0)
        args.push_back(Slot::FromInt(workload.argument));
    // Preset to 0, so a void method such as Empty leaves a checksum of 0.
    Slot value = Slot::FromInt(0);
    bool ok = true;
    const double seconds = bench::BestOf(
        [&] {
            // The call comes before `&& ok`, so every call still runs after one has failed, and a
            // single failure is reported once afterwards.
            for (int i = 0; i < workload.calls; ++i)
                ok = world.Call(0, workload.signature, args, &value) && ok;
        },
        3);
    if (!ok)
        std::fprintf(stderr, "script_vm_run_bench: %s failed\n", workload.name);
    result.seconds = seconds / workload.calls;
    result.checksum = value.AsInt();
    return result;
}

// Two game objects hand a message back and forth, each hand-over one
// router step that wakes the other's waiting thread; the best of five runs
// of kRounds steps.
Result MeasurePingPong(World& world)
{
    Result result;
    // Both objects start Play with the other as partner, a step runs, then object 0 serves and one
    // more step runs. The exchange is therefore under way before the clock starts.
    world.Call(0, "$void@Bench::Play(Bench)", {world.Ref(1)}, nullptr);
    world.Call(1, "$void@Bench::Play(Bench)", {world.Ref(0)}, nullptr);
    world.Router()->Step(0.0f);
    world.Call(0, "$void@Bench::StartServe(Bench)", {world.Ref(1)}, nullptr);
    world.Router()->Step(0.0f);
    Slot before = Slot::FromInt(0);
    Slot after = Slot::FromInt(0);
    // The ping count of object 0 is read before and after all five runs, so the difference covers
    // every run, not only the best one.
    world.Call(0, "$int@Bench::Pings()", {}, &before);
    int runs = 0;
    const double seconds = bench::BestOf(
        [&] {
            for (int i = 0; i < kRounds; ++i)
                world.Router()->Step(0.0f);
            ++runs;
        },
        5);
    world.Call(0, "$int@Bench::Pings()", {}, &after);
    Slot other = Slot::FromInt(0);
    world.Call(1, "$int@Bench::Pings()", {}, &other);
    // Per hand-over: how many a step makes depends on the order in which
    // the router processes the two objects.
    result.checksum = (after.AsInt() - before.AsInt()) * 2 / runs;
    // If object 0's pings rose by 25000 over 5 runs, the checksum is 25000 * 2 / 5 = 10000
    // hand-overs per run, and the best run's seconds are divided by that. With no pings the time
    // stays 0 instead of dividing by zero.
    result.seconds = result.checksum > 0 ? seconds / double(result.checksum) : 0.0;
    return result;
}

// Ping-pong runs last, on the same World as the workloads. Because the map is sorted by name, the
// --raw lines come out in name order.
std::map<std::string, Result> RunAll(World& world)
{
    std::map<std::string, Result> results;
    for (const Workload& workload : kWorkloads)
        results[workload.name] = Measure(world, workload);
    results["pingpong"] = MeasurePingPong(world);
    return results;
}

// The twin's "checksum seconds" for `reps` calls; seconds per call.
Result RunLua(const char* name, int32_t argument, int reps)
{
    Result result;
    // For example "lua5.4 <scripts dir>/workloads.lua fib 25 10". The twin prints its checksum,
    // then the total seconds.
    const std::string command = std::string("lua5.4 ") + KORVEL_BENCH_SCRIPTS_DIR + "/workloads.lua " + name + " " +
                                std::to_string(argument) + " " + std::to_string(reps);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    double seconds = 0;
    // A parse failure sets the checksum to -1, so it can never match ours. A failed popen leaves
    // checksum and seconds at 0.
    if (std::fscanf(pipe, "%lld %lf", &result.checksum, &seconds) != 2)
        result.checksum = -1;
    pclose(pipe);
    // Total seconds over `reps` calls becomes seconds per call: 0.5 s over 10 reps gives 0.05.
    result.seconds = seconds / reps;
    return result;
}

// Runs script_vm_switch_run from the folder of argv[0] in --raw mode and reads "name seconds
// checksum" triples until one fails to parse. If the program cannot start, the map comes back
// empty, and callers then print no comparison.
std::map<std::string, Result> RunSwitchBuild(const char* self)
{
    std::map<std::string, Result> results;
    const std::string program = Folder(self) + "/script_vm_switch_run";
    FILE* pipe = popen((program + " --raw").c_str(), "r");
    if (pipe == nullptr)
        return results;
    // %63s keeps a name plus its terminator inside these 64 bytes.
    char name[64];
    Result result;
    while (std::fscanf(pipe, "%63s %lf %lld", name, &result.seconds, &result.checksum) == 3)
        results[name] = result;
    pclose(pipe);
    return results;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool raw = argc > 1 && std::string(argv[1]) == "--raw";
    // mkdtemp replaces the XXXXXX in this array in place, so `folder` then holds the real path.
    char folder[] = "/tmp/vmbench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    std::map<std::string, Result> ours;
    {
        World world;
        if (!world.Build(folder)) {
            std::fprintf(stderr, "script_vm_run_bench: the workloads do not compile or load\n");
            Zel::File::Prune(folder);
            return 1;
        }
        ours = RunAll(world);
    }
    Zel::File::Prune(folder);
    // Raw mode prints only this run's results, which is the output RunSwitchBuild parses, and
    // skips both Lua and the peer build.
    if (raw) {
        for (const auto& [name, result] : ours)
            std::printf("%s %.12f %lld\n", name.c_str(), result.seconds, result.checksum);
        return 0;
    }
    const std::map<std::string, Result> switched = RunSwitchBuild(argv[0]);
    std::printf("%-9s %12s %12s %7s %9s  %s\n", "workload", "ours us", "lua us", "ratio", "goal", "vs switch build");
    bool same = true;
    auto row = [&](const char* name, int32_t argument, int reps, const char* goal) {
        const Result& mine = ours[name];
        Result lua = RunLua(name, argument, reps);
        const bool pingPong = std::string(name) == "pingpong";
        // For ping-pong the twin runs once and its checksum is a hand-over count, so its total
        // time is divided down to seconds per hand-over, matching ours.
        if (pingPong && lua.checksum > 0)
            lua.seconds /= double(lua.checksum);
        const auto other = switched.find(name);
        // Shown as 0 when the switch build lacks this workload or reported zero seconds.
        const double versus =
            other != switched.end() && other->second.seconds > 0 ? mine.seconds / other->second.seconds : 0.0;
        // Empty returns nothing, and ping-pong counts depend on router order, so only the other
        // workloads must match the twin's checksum.
        const bool match = std::string(name) == "empty" || pingPong || lua.checksum == mine.checksum;
        same = same && match;
        std::printf("%-9s %12.2f %12.2f %7.2f %9s  %.2f%s\n", name, mine.seconds * 1e6, lua.seconds * 1e6,
                    lua.seconds > 0 ? mine.seconds / lua.seconds : 0.0, goal, versus,
                    match ? "" : "  CHECKSUM DIFFERS");
    };
    for (const Workload& workload : kWorkloads)
        row(workload.name, workload.argument, workload.calls, workload.goal);
    row("pingpong", kRounds, 1, "<= 2");
    const double empty = ours["empty"].seconds;
    // Overhead as a share of one fib call: 0.5 us against a 5 ms fib call is 0.01%.
    std::printf("empty-call overhead: %.3f us (%.4f%% of a fib call; goal < 1%%)\n", empty * 1e6,
                100.0 * empty / ours["fib"].seconds);
    std::printf("computed goto against the switch build (goal <= 0.87): ");
    if (switched.count("loop") != 0 && switched.count("fib") != 0) {
        std::printf("loop %.2f, fib %.2f\n", ours["loop"].seconds / switched.at("loop").seconds,
                    ours["fib"].seconds / switched.at("fib").seconds);
    } else {
        std::printf("the switch build did not run\n");
    }
    if (!same)
        std::printf("checksums differ from the Lua twin: the results above are not comparable\n");
    // The exit status is 1 whenever any compared checksum differed.
    return same ? 0 : 1;
}
