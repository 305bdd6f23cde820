// The router's and the game objects' diagnostic texts: stack dumps asked
// for by message, the message trace and what it leaves out, and the lines
// of refused requests.
#include <gtest/gtest.h>

#include <cstdio>

#include "script/vm/gs_node.h"
#include "script_world.h"

namespace {

using GSRuntime::GSGameObject;
using GSRuntime::GSMessage;
using GSRuntime::Slot;
using vm_test::LogCapture;

const char* const kWatchers = R"(include "gs.gs"
class Watcher isclass GameObject {
  public int got = 0;
  thread void Listen(void) { Message m; wait () { on "Ping", "", m: { got++; continue; } } }
  public void StartListening(void) { Listen(); }
  public void Handle(GameObject target, string major) { AddHandler(target, major, "", "OnPing"); }
  public void Watch(GameObject target, string major) { Sniff(target, major, "", true); }
  public void OnPing(Message m) { got++; }
  public int Got(void) { return got; }
};
)";

class RouterDiagnostics : public vm_test::ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        ASSERT_TRUE(Build(kWatchers));
    }
    // SetTrace is called on the class, not on a router, so the setting outlives this fixture's
    // router. Turning it off here keeps a test that leaves tracing on from logging into the tests
    // that follow.
    void TearDown() override
    {
        GSRuntime::GSRouter::SetTrace(false);
        ScriptWorld::TearDown();
    }
    // InternName returns the same id each time for the same name. That lets a message built here
    // match the "Ping" the script's wait and handlers were built against.
    GSMessage Message(const char* major, const char* minor, int32_t source, int32_t destination)
    {
        GSMessage message{};
        message.major = Router()->InternName(major);
        message.minor = Router()->InternName(minor);
        message.source = source;
        message.destination = destination;
        message.key = 0x80000000u;
        return message;
    }
    // Pads to at least four digits, so 7 becomes "0007" and 0 becomes "0000". This is the form the
    // trace prints node ids in.
    static std::string Id(int32_t id)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04d", id);
        return text;
    }
};

TEST_F(RouterDiagnostics, TheStackDumpIdsDumpThreadsInsteadOfDelivering)
{
    GSGameObject* a = MakeGame("Watcher");
    GSGameObject* b = MakeGame("Watcher");
    ASSERT_TRUE(Call(a, "$void@Watcher::StartListening()"));
    ASSERT_TRUE(Call(b, "$void@Watcher::StartListening()"));
    Router()->Step(0.0f);
    const std::string dumpA = "*** STACK DUMP OF THREAD 0 ON GAME OBJECT , id " + std::to_string(a->Id()) + " ***";
    const std::string dumpB = "*** STACK DUMP OF THREAD 0 ON GAME OBJECT , id " + std::to_string(b->Id()) + " ***";
    // The dump shows a single frame for each thread, the Listen function, and prints its line as
    // -1.
    const std::string frame = "function $void@Watcher::Listen(), line -1";
    // Ids given by the host: "Ping" itself, so that the message would
    // otherwise wake the listeners.
    Router()->SetStackDumpIds(Router()->InternName("Ping"), Router()->InternName("dump"));
    struct Case {
        const char* what;
        int32_t destination;
        std::vector<std::string> lines;
    };
    // Sent to one id, only that node's thread is dumped. An id no node holds logs nothing.
    // Destination 0 logs one header and then each node's thread, b before a in this run.
    const Case cases[] = {
        {"to one node", a->Id(), {dumpA, frame}},
        {"to a node that is gone", 999999, {}},
        {"to all", 0, {"*** DUMPING ALL THREAD STACKS ***", dumpB, frame, dumpA, frame}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Each case is delivered and then stepped. If the major/minor pair were handled as an
        // ordinary Ping, the step would run the listeners and raise their counts; the checks on
        // Got below show it was not.
        Router()->DeliverMessage(Message("Ping", "dump", a->Id(), c.destination));
        Router()->Step(0.0f);
        EXPECT_EQ(log.Taken(), c.lines) << c.what;
    }
    // Another minor under the same major is an ordinary message.
    Router()->DeliverMessage(Message("Ping", "other", b->Id(), a->Id()));
    Router()->Step(0.0f);
    // A count of 1 means only the "other" minor reached a. None of the three dump messages woke
    // its Listen thread.
    EXPECT_EQ(CallInt(a, "$int@Watcher::Got()"), 1);
    EXPECT_EQ(CallInt(b, "$int@Watcher::Got()"), 0);
}

TEST_F(RouterDiagnostics, TheTraceLeavesOutThrottleChangesAndTicks)
{
    GSGameObject* a = MakeGame("Watcher");
    GSGameObject* b = MakeGame("Watcher");
    struct Case {
        const char* major;
        const char* minor;
        bool traced;
    };
    // What is left out depends on the whole pair. ThrottleChanged is dropped under Train but
    // traced under Car. Tick is dropped under Signal and Train. Ticker with "tick" is traced.
    const Case cases[] = {
        {"Train", "ThrottleChanged", false}, {"Signal", "Tick", false},        {"Train", "Tick", false},
        {"Train", "Stopped", true},          {"Car", "ThrottleChanged", true}, {"Ticker", "tick", true},
    };
    GSRuntime::GSRouter::SetTrace(true);
    for (const Case& c : cases) {
        LogCapture log;
        Router()->DeliverMessage(Message(c.major, c.minor, a->Id(), b->Id()));
        const std::vector<std::string> expected =
            c.traced ? std::vector<std::string>{"router message from " + Id(a->Id()) + " '' to " + Id(b->Id()) +
                                                " '', message " + c.major + ", " + c.minor}
                     : std::vector<std::string>{};
        EXPECT_EQ(log.Taken(), expected) << c.major << ", " << c.minor;
    }
    // Off, nothing is traced, even when asked directly; absent nodes print
    // as id 0000 and an empty name.
    GSRuntime::GSRouter::SetTrace(false);
    // One capture spans both TraceMessage calls. The final check therefore also proves that the
    // call made while tracing was off added no line.
    LogCapture log;
    Router()->TraceMessage(Message("Train", "Stopped", a->Id(), b->Id()));
    EXPECT_TRUE(log.Taken().empty());
    GSRuntime::GSRouter::SetTrace(true);
    Router()->TraceMessage(Message("Train", "Stopped", 0, 0));
    EXPECT_EQ(log.Taken(),
              (std::vector<std::string>{"router message from 0000 '' to 0000 '', message Train, Stopped"}));
}

TEST_F(RouterDiagnostics, RefusedRequestsSayWhy)
{
    GSGameObject* a = MakeGame("Watcher");
    // A Watcher instance whose native object is no game object.
    GSRuntime::GSObject* plain = new GSRuntime::GSObject;
    ASSERT_TRUE(plain->AttachScriptInstance(Class("Watcher"), context_.get()));
    objects_.push_back(plain);
    const Slot self = Slot::FromPointer(a->GetScriptInstance());
    const Slot wrong = Slot::FromPointer(plain->GetScriptInstance());
    struct Case {
        const char* signature;
        Slot target;
        bool nullMajor;
        const char* line;
    };
    const Case cases[] = {
        {"$void@Watcher::Handle(GameObject,string)", self, true, "major type is null for GameObject::AddHandler()"},
        {"$void@Watcher::Watch(GameObject,string)", self, true, "major type is null for GameObject::Sniff()"},
        {"$void@Watcher::Handle(GameObject,string)", wrong, false,
         "target object is wrong type for GameObject::AddHandler()"},
        {"$void@Watcher::Watch(GameObject,string)", wrong, false,
         "target object is wrong type for GameObject::Sniff()"},
        {"$void@Watcher::Handle(GameObject,string)", Slot::FromInt(0), false,
         "target object is null for GameObject::AddHandler()"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // An int 0 in the string parameter makes the native see a null major. Every refused
        // request still lets the script call return true; the refusal shows only as exactly one
        // log line.
        EXPECT_TRUE(Call(a, c.signature, {c.target, c.nullMajor ? Slot::FromInt(0) : Text("Ping")})) << c.line;
        EXPECT_EQ(log.Taken(), (std::vector<std::string>{c.line})) << c.signature;
    }
    // Nothing was added: a message to a reaches no handler.
    Router()->DeliverMessage(Message("Ping", "", a->Id(), a->Id()));
    EXPECT_EQ(CallInt(a, "$int@Watcher::Got()"), 0);
    // A node outside any router cannot make messages.
    GSRuntime::GSNode detached;
    LogCapture log;
    EXPECT_EQ(detached.RequestMessage("Ping", "", a->Id(), 0), nullptr);
    EXPECT_EQ(log.Taken(), (std::vector<std::string>{"GSNode::RequestMessage> source is not attached to router"}));
}

}  // namespace
