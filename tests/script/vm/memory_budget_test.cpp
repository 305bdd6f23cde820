// The script memory budget: a script that asks for more memory than the
// machine grants ends its thread with a report, the process and the machine
// go on, and everything it made is given back.
#include <gtest/gtest.h>

#include "script_world.h"

namespace {

using GSRuntime::GSHeap;
using vm_test::LogCapture;

const char* const kGreedy =
    "include \"gs.gs\"\n"
    "class Greedy {\n"
    "  public int Double(int n) { string s = \"x\"; int i; for (i = 0; i < n; i++) s = s + s; return s.size(); }\n"
    "  public int Huge(int n) { int[] a = new int[n]; int[] b = new int[n]; int[] c = new int[n];\n"
    "                           return a.size() + b.size() + c.size(); }\n"
    "  public int Append(int n) { int[] a = new int[0]; int i; for (i = 0; i < n; i++) a[a.size()] = i;\n"
    "                             return a.size(); }\n"
    "  public int Far(int n) { int[] a = new int[0]; a[n] = 1; return a.size(); }\n"
    "  public int Pad(int n) { string s = \"\"; s[n] = 97; return s.size(); }\n"
    "  public int Objects(int n) { Greedy[] all = new Greedy[0]; int i;\n"
    "                              for (i = 0; i < n; i++) all[i] = new Greedy(); return all.size(); }\n"
    "  public int Small(void) { string s = \"ab\" + \"cd\"; int[] a = new int[10]; return s.size() + a.size(); }\n"
    "  public string Join(string a, string b) { return a + b; }\n"
    "};\n"
    "class Poster isclass GameObject {\n"
    "  thread void Posts(void) { while (1) PostMessage(me, \"a\", \"b\", 1000.0); }\n"
    "  thread void RouterPosts(void) { while (1) Router.PostMessage(GetId(), GetId(), \"a\", \"b\", 1000.0); }\n"
    "  public void Start(int router) { if (router) RouterPosts(); else Posts(); }\n"
    "};\n"
    "class AClassWhoseNameIsLongerThanAKeptString isclass GSObject {\n"
    "  public string Name(void) { return GetGSClassName(); }\n"
    "};\n"
    "static class Counter {\n"
    "  public int n;\n"
    "  public int Next(void) { n++; return n; }\n"
    "};\n"
    "class StaticUser isclass GameObject {\n"
    "  public int Use(int unused) { return Counter.Next(); }\n"
    "};\n";

class MemoryBudget : public vm_test::ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        saved_ = GSMachine::Get()->MemoryBudget();
    }
    void TearDown() override
    {
        GSMachine::Get()->SetMemoryBudget(saved_);
        ScriptWorld::TearDown();
    }
    // A new context with one Greedy in it, the old one torn down.
    GSRuntime::GSObject* Renew()
    {
        for (GSRuntime::GSObject* object : objects_)
            delete object;
        objects_.clear();
        context_ = std::make_unique<GSRuntime::GSContext>(new GSRuntime::GSRouter);
        return Make("Greedy");
    }
    int64_t saved_ = 0;
};

TEST_F(MemoryBudget, TheDefaultFitsACommandHostAndTheHostMaySetIt)
{
    EXPECT_EQ(GSMachine::Get()->MemoryBudget(), GSRuntime::kDefaultScriptMemoryBudget);
    EXPECT_LE(GSRuntime::kDefaultScriptMemoryBudget, int64_t(1) << 30);
    GSMachine::Get()->SetMemoryBudget(int64_t(64) << 20);
    GSMachine::Get()->Init();
    GSMachine::Get()->Clear();
    EXPECT_EQ(GSMachine::Get()->MemoryBudget(), int64_t(64) << 20);
}

TEST_F(MemoryBudget, AScriptPastTheBudgetEndsItsThreadAndTheMachineGoesOn)
{
    ASSERT_TRUE(Build(kGreedy));
    // Small enough for sanitizer builds; the checks are the same at any size.
    const int64_t budget = int64_t(1) << 20;
    GSMachine::Get()->SetMemoryBudget(budget);
    struct Case {
        const char* signature;
        int32_t argument;
        int line;
    };
    const Case cases[] = {
        {"$int@Greedy::Double(int)", 40, 3},           // a string doubled 40 times: 1 TB
        {"$int@Greedy::Huge(int)", 300000000, 4},      // three arrays of 300 M elements
        {"$int@Greedy::Append(int)", 100000000, 6},    // appends past the budget
        {"$int@Greedy::Far(int)", 100000000, 8},       // one store far past the end
        {"$int@Greedy::Pad(int)", 100000000, 9},       // one character far past the end
        {"$int@Greedy::Objects(int)", 100000000, 11},  // instances until none fit
    };
    for (const Case& c : cases) {
        GSRuntime::GSObject* greedy = Renew();
        LogCapture log;
        GSRuntime::Slot result = GSRuntime::Slot::FromInt(0);
        EXPECT_FALSE(Call(greedy, c.signature, {GSRuntime::Slot::FromInt(c.argument)}, &result)) << c.signature;
        ASSERT_GE(log.Taken().size(), 2u) << c.signature;
        EXPECT_EQ(log.Taken()[0].rfind("Script memory budget exceeded: ", 0), 0u) << log.Taken()[0];
        EXPECT_TRUE(log.Contains("Thread Exception: ER_Exception, line " + std::to_string(c.line) + ", file test.gs"))
            << c.signature;
        EXPECT_LE(GSHeap::Context().LiveBytes(), budget) << c.signature;
        // What the failed run left on its stack goes with its context, and
        // the same machine runs the next script as before.
        log.Clear();
        EXPECT_EQ(CallInt(Renew(), "$int@Greedy::Small()"), 14) << c.signature;
        EXPECT_TRUE(log.Taken().empty()) << c.signature;
    }
}

// A new string and its text are one request: with room for all but one of
// their bytes the string is refused, with room for all of them it is made,
// whether the script or a native makes it.
TEST_F(MemoryBudget, AStringAndItsTextFitTheBudgetTogether)
{
    ASSERT_TRUE(Build(kGreedy));
    const std::string half(500, 'a');
    struct Case {
        const char* cls;
        const char* signature;
        bool joins;
        size_t length;
        int line;
    };
    const Case cases[] = {
        {"Greedy", "$string@Greedy::Join(string,string)", true, 2 * half.size(), 13},
        {"AClassWhoseNameIsLongerThanAKeptString", "$string@AClassWhoseNameIsLongerThanAKeptString::Name()", false,
         std::string_view("AClassWhoseNameIsLongerThanAKeptString").size(), 21},
    };
    for (const Case& c : cases) {
        for (const int64_t shortBy : {int64_t(0), int64_t(1), int64_t(0)}) {
            GSMachine::Get()->SetMemoryBudget(GSRuntime::kDefaultScriptMemoryBudget);
            Renew();
            GSRuntime::GSObject* object = Make(c.cls);
            std::vector<GSRuntime::Slot> args;
            if (c.joins)
                args = {Text(half), Text(half)};
            const int64_t before = GSHeap::Context().LiveBytes();
            const int64_t need = int64_t(sizeof(GSRuntime::GSString) + c.length);
            GSMachine::Get()->SetMemoryBudget(before + need - shortBy);
            LogCapture log;
            GSRuntime::Slot result = GSRuntime::Slot::FromInt(0);
            const bool made = Call(object, c.signature, args, &result);
            EXPECT_EQ(made, shortBy == 0) << c.signature << " short by " << shortBy;
            EXPECT_LE(GSHeap::Context().LiveBytes(), GSHeap::Context().Budget()) << c.signature;
            if (made) {
                const GSRuntime::GSString* string = GSRuntime::GSString::FromHandle(result.AsHandle());
                ASSERT_NE(string, nullptr) << c.signature;
                EXPECT_EQ(size_t(string->Length()), c.length) << c.signature;
                EXPECT_EQ(GSHeap::Context().LiveBytes(), before + need) << c.signature;
                GSRuntime::GSScriptInstance::Release(result.AsHandle());
            } else {
                EXPECT_TRUE(
                    log.Contains("Thread Exception: ER_Exception, line " + std::to_string(c.line) + ", file test.gs"))
                    << c.signature;
                ASSERT_FALSE(log.Taken().empty()) << c.signature;
                EXPECT_EQ(log.Taken()[0].rfind("Script memory budget exceeded: ", 0), 0u) << c.signature;
            }
        }
    }
}

// Delayed messages wait in the router, maybe for days: a script that posts
// them without end meets the budget like one that makes strings, whether it
// posts as a game object or through the router.
TEST_F(MemoryBudget, DelayedMessagesCountAgainstTheBudget)
{
    ASSERT_TRUE(Build(kGreedy));
    const int64_t budget = int64_t(1) << 20;
    struct Case {
        int32_t router;
        int line;
    };
    for (const Case c : {Case{0, 16}, Case{1, 17}}) {
        Renew();
        GSRuntime::GSGameObject* poster = MakeGame("Poster");
        GSMachine::Get()->SetMemoryBudget(budget);
        LogCapture log;
        ASSERT_TRUE(Call(poster, "$void@Poster::Start(int)", {GSRuntime::Slot::FromInt(c.router)}));
        poster->Process(0.0f);
        ASSERT_FALSE(log.Taken().empty()) << c.router;
        EXPECT_EQ(log.Taken()[0].rfind("Script memory budget exceeded: ", 0), 0u) << log.Taken()[0];
        EXPECT_TRUE(log.Contains("Thread Exception: ER_Exception, line " + std::to_string(c.line) + ", file test.gs"))
            << c.router;
        EXPECT_LE(GSHeap::Context().LiveBytes(), budget) << c.router;
        EXPECT_GT(Router()->DelayedCount(), 10000u) << c.router;
        // A host calling the native itself gets a failed call, not an
        // exception out of the machine.
        GSMachine::Get()->SetMemoryBudget(GSRuntime::kDefaultScriptMemoryBudget);
        const std::vector<GSRuntime::Slot> args = {GSRuntime::Slot::FromInt(0), Text("a"), Text("b"),
                                                   GSRuntime::Slot::FromFloat(1000.0f)};
        GSMachine::Get()->SetMemoryBudget(GSHeap::Context().LiveBytes());
        EXPECT_FALSE(Call(poster, "$void@GameObject::PostMessage(GameObject,string,string,float)", args)) << c.router;
        // The router's end gives the kept messages back to the budget.
        const int64_t held = int64_t(Router()->DelayedCount()) * int64_t(sizeof(GSRuntime::GSMessage));
        const int64_t before = GSHeap::Context().LiveBytes();
        Router()->Done();
        EXPECT_EQ(GSHeap::Context().LiveBytes(), before - held) << c.router;
        GSMachine::Get()->SetMemoryBudget(GSRuntime::kDefaultScriptMemoryBudget);
    }
}

// What an instruction makes on the side is script memory too (a new
// thread's stack, a static object on first use): when it cannot be had, the
// run that asked ends with the budget's report, never the process.
TEST_F(MemoryBudget, WhatAnInstructionMakesOnTheSideIsRefusedLikeAValue)
{
    ASSERT_TRUE(Build(kGreedy));
    struct Case {
        const char* cls;
        const char* signature;
        int line;
    };
    const Case cases[] = {
        {"Poster", "$void@Poster::Start(int)", 18},
        {"StaticUser", "$int@StaticUser::Use(int)", 28},
    };
    for (const Case& c : cases) {
        Renew();
        GSRuntime::GSGameObject* object = MakeGame(c.cls);
        GSMachine::Get()->SetMemoryBudget(GSHeap::Context().LiveBytes());
        LogCapture log;
        EXPECT_FALSE(Call(object, c.signature, {GSRuntime::Slot::FromInt(0)})) << c.signature;
        ASSERT_FALSE(log.Taken().empty()) << c.signature;
        EXPECT_EQ(log.Taken()[0].rfind("Script memory budget exceeded: ", 0), 0u) << log.Taken()[0];
        EXPECT_TRUE(log.Contains("Thread Exception: ER_Exception, line " + std::to_string(c.line) + ", file test.gs"))
            << c.signature;
        EXPECT_LE(GSHeap::Context().LiveBytes(), GSHeap::Context().Budget()) << c.signature;
        GSMachine::Get()->SetMemoryBudget(GSRuntime::kDefaultScriptMemoryBudget);
    }
}

}  // namespace
