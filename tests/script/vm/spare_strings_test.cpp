// Short strings a context keeps once their last reference goes: a script
// never sees an old text or count, kept ones count as freed everywhere, and
// the budget and the context's end treat them like freed ones.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/gs_heap.h"
#include "script/vm/gs_machine.h"
#include "script/vm/gs_string.h"
#include "script/vm/script_instance.h"
#include "script/vm/tracked_pool.h"
#include "script_world.h"

namespace {

using GSRuntime::GSHeap;
using GSRuntime::Slot;

const char* const kTexts = R"(include "gs.gs"
class Texts {
  public string held;
  public int Pass(string s) { return s.size(); }
  public int Literals(int n) {
    int i;
    int total = 0;
    for (i = 0; i < n; i++) total = total + Pass("ab") + Pass("xyz");
    return total;
  }
  public string Short(void) { return "short"; }
  public string Long(void) { return "a text too long to live inside"; }
  public string Changed(void) { string s = "abc"; s[0] = 'z'; return s; }
  public void Hold(void) { held = "held"; }
  public string Held(void) { return held; }
};
)";

class SpareStrings : public vm_test::ScriptWorld {
protected:
    void SetUp() override
    {
        ScriptWorld::SetUp();
        ASSERT_TRUE(Build(kTexts));
        texts_ = Make("Texts");
    }
    GSRuntime::GSObject* texts_ = nullptr;
};

TEST_F(SpareStrings, AKeptStringComesBackWithItsNewTextAndOneReference)
{
    ASSERT_EQ(CallInt(texts_, "$int@Texts::Literals(int)", {Slot::FromInt(3)}), 15);
    ASSERT_GT(context_->SpareStringCount(), 0u);
    // Each result is a kept string taken back: only its own text shows.
    const struct {
        const char* signature;
        const char* text;
    } cases[] = {
        {"$string@Texts::Short()", "short"},
        {"$string@Texts::Changed()", "zbc"},
        {"$string@Texts::Short()", "short"},
        {"$string@Texts::Long()", "a text too long to live inside"},
    };
    for (const auto& c : cases) {
        Slot result = Slot::FromInt(0);
        ASSERT_TRUE(Call(texts_, c.signature, {}, &result)) << c.signature;
        const GSRuntime::GSString* string = GSRuntime::GSString::FromHandle(result.AsHandle());
        ASSERT_NE(string, nullptr) << c.signature;
        EXPECT_EQ(string->Text(), c.text) << c.signature;
        EXPECT_EQ(GSRuntime::GSScriptInstance::FromHandle(result.AsHandle())->references, 1) << c.signature;
        EXPECT_NE(GSRuntime::GSScriptInstance::FromHandle(result.AsHandle())->slot, nullptr) << c.signature;
        GSRuntime::GSScriptInstance::Release(result.AsHandle());
    }
    // A string a script keeps is not handed out again.
    ASSERT_TRUE(Call(texts_, "$void@Texts::Hold()"));
    ASSERT_EQ(CallInt(texts_, "$int@Texts::Literals(int)", {Slot::FromInt(3)}), 15);
    EXPECT_EQ(CallString(texts_, "$string@Texts::Held()"), "held");
}

TEST_F(SpareStrings, KeptStringsCountAsFreedAndTheContextsEndFreesThem)
{
    ASSERT_EQ(CallInt(texts_, "$int@Texts::Literals(int)", {Slot::FromInt(1)}), 5);
    const int64_t instances = GSRuntime::LiveScriptInstances();
    const int64_t bytes = GSHeap::Context().LiveBytes();
    const int64_t blocks = GSHeap::Context().LiveBlocks();
    const int64_t slots = GSRuntime::GSTrackedPool::LiveSlots();
    ASSERT_EQ(CallInt(texts_, "$int@Texts::Literals(int)", {Slot::FromInt(50)}), 250);
    EXPECT_EQ(GSRuntime::LiveScriptInstances(), instances);
    EXPECT_EQ(GSHeap::Context().LiveBytes(), bytes);
    EXPECT_EQ(GSHeap::Context().LiveBlocks(), blocks);
    EXPECT_EQ(GSRuntime::GSTrackedPool::LiveSlots(), slots);
    ASSERT_GT(context_->SpareStringCount(), 0u);

    // No room for a string, kept or new: the call fails instead of taking one.
    const int64_t saved = GSMachine::Get()->MemoryBudget();
    GSMachine::Get()->SetMemoryBudget(GSHeap::Context().LiveBytes() + 8);
    Slot result = Slot::FromInt(0);
    EXPECT_FALSE(Call(texts_, "$string@Texts::Short()", {}, &result));
    GSMachine::Get()->SetMemoryBudget(saved);
    EXPECT_EQ(CallString(texts_, "$string@Texts::Short()"), "short");

    ASSERT_GT(context_->SpareStringCount(), 0u);
    for (GSRuntime::GSObject* object : objects_)
        delete object;
    objects_.clear();
    context_.reset();
    EXPECT_EQ(GSRuntime::LiveScriptInstances(), 0);
    EXPECT_EQ(GSRuntime::GSTrackedPool::LiveSlots(), 0);
    // The heap's own count is checked once the machine is cleared too.
}

}  // namespace
