// The "Message" objects that waiting threads receive: each carries its own
// message whatever came before, the context keeps a few freed ones for
// reuse without a script noticing, and kept ones count as freed.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "script/vm/gs_heap.h"
#include "script/vm/gs_machine.h"
#include "script/vm/script_instance.h"
#include "script/vm/tracked_pool.h"
#include "script_world.h"

namespace {

using GSRuntime::GSGameObject;
using GSRuntime::Slot;

const char* const kNodes = R"(include "gs.gs"
class Node isclass GameObject {
  public string log = "";
  public int nulls = 0;
  public Message kept;
  public string keptMinor;
  string Who(GameObject g) { if (g == null) return "null"; return "" + g.GetId(); }
  thread void Listen(void) {
    Message m;
    wait () {
      on "Ping", "", m: {
        if (m == null) { nulls++; continue; }
        log = log + m.major + "/" + m.minor + "/" + Who(m.src) + "/" + Who(m.dst) + ";";
        // Scribbles on the object: no later message may show them.
        m.major = "scribbled"; m.minor = m.minor + "!"; m.src = me; m.dst = null;
        continue;
      }
      on "Keep", "", m: { kept = m; continue; }
      on "Name", "", m: { keptMinor = m.minor; continue; }
      on "Stop", "": break;
    }
  }
  public void StartListening(void) { Listen(); }
  public void Send(int src, int dst, string major, string minor) { Router.PostMessage(src, dst, major, minor, 0.0); }
  public string Log(void) { return log; }
  public int Nulls(void) { return nulls; }
  public string Kept(void) { return kept.major + "/" + kept.minor + "/" + Who(kept.src) + "/" + Who(kept.dst); }
  public string KeptMinor(void) { return keptMinor; }
};
)";

class MessageObjects : public vm_test::ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        ASSERT_TRUE(Build(kNodes));
        a_ = MakeGame("Node");
        b_ = MakeGame("Node");
        ASSERT_TRUE(Call(a_, "$void@Node::StartListening()"));
        Router()->Step(0.1f);  // the thread runs up to its wait
    }
    void Send(int32_t source, const char* major, const char* minor)
    {
        ASSERT_TRUE(Call(b_, "$void@Node::Send(int,int,string,string)",
                         {Slot::FromInt(source), Slot::FromInt(a_->Id()), Name(major), Name(minor)}));
    }
    // One string per text for the whole test, so that sending makes none.
    Slot Name(const std::string& text)
    {
        const auto found = names_.find(text);
        if (found != names_.end())
            return found->second;
        return names_[text] = Text(text);
    }
    std::string Id(GSGameObject* node) const { return std::to_string(node->Id()); }
    // A busy thread queues what arrives and takes one message per step.
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            Router()->Step(0.1f);
    }

    GSGameObject* a_ = nullptr;
    GSGameObject* b_ = nullptr;
    std::map<std::string, Slot> names_;
};

TEST_F(MessageObjects, EachMessageCarriesItsOwnFieldsAndHeldOnesKeepTheirs)
{
    Send(b_->Id(), "Ping", "one");
    Router()->Step(0.1f);
    Send(0, "Keep", "k");
    Router()->Step(0.1f);
    Send(b_->Id(), "Name", "n");
    Router()->Step(0.1f);
    // Three messages at once: each object reused or not shows only its own.
    Send(a_->Id(), "Ping", "two");
    Send(0, "Ping", "three");
    Send(b_->Id(), "Ping", "");
    Steps(3);
    Send(0, "Name", "other");
    Steps(1);
    const std::string a = Id(a_);
    const std::string b = Id(b_);
    EXPECT_EQ(CallString(a_, "$string@Node::Log()"), "Ping/one/" + b + "/" + a + ";Ping/two/" + a + "/" + a +
                                                         ";Ping/three/null/" + a + ";Ping//" + b + "/" + a + ";");
    EXPECT_EQ(CallString(a_, "$string@Node::Kept()"), "Keep/k/null/" + a);
    // The minor taken from the last "Name" message, not its first.
    EXPECT_EQ(CallString(a_, "$string@Node::KeptMinor()"), "other");
    EXPECT_GT(context_->SpareMessageCount(), 0u);
}

// Kept objects count as freed: counters after many messages are those after
// one, and the budget refuses a kept object as it refuses a new one.
TEST_F(MessageObjects, KeptObjectsCountAsFreedAndTheBudgetHoldsForThem)
{
    Name("again");
    Send(b_->Id(), "Ping", "x");
    Router()->Step(0.1f);
    const int64_t instances = GSRuntime::LiveScriptInstances();
    const int64_t bytes = GSRuntime::GSHeap::Context().LiveBytes();
    const int64_t blocks = GSRuntime::GSHeap::Context().LiveBlocks();
    const int64_t slots = GSRuntime::GSTrackedPool::LiveSlots();
    const std::string line = "Ping/x/" + Id(b_) + "/" + Id(a_) + ";";
    for (int i = 0; i < 30; ++i) {
        Send(b_->Id(), "Ping", "x");
        Steps(1);
    }
    // Only the log's text grew.
    EXPECT_EQ(GSRuntime::LiveScriptInstances(), instances);
    EXPECT_EQ(GSRuntime::GSHeap::Context().LiveBlocks(), blocks);
    EXPECT_EQ(GSRuntime::GSTrackedPool::LiveSlots(), slots);
    EXPECT_EQ(GSRuntime::GSHeap::Context().LiveBytes(), bytes + 30 * int64_t(line.size()));
    ASSERT_GT(context_->SpareMessageCount(), 0u);

    // No room for a message object, kept or new: the thread wakes with none.
    Send(b_->Id(), "Ping", "x");
    const int64_t saved = GSMachine::Get()->MemoryBudget();
    GSMachine::Get()->SetMemoryBudget(GSRuntime::GSHeap::Context().LiveBytes() + 16);
    Router()->Step(0.1f);
    GSMachine::Get()->SetMemoryBudget(saved);
    EXPECT_EQ(CallInt(a_, "$int@Node::Nulls()"), 1);
    Send(b_->Id(), "Ping", "again");
    Router()->Step(0.1f);
    const std::string log = CallString(a_, "$string@Node::Log()");
    const std::string last = "Ping/again/" + Id(b_) + "/" + Id(a_) + ";";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

}  // namespace
