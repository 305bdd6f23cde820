// Interning identity, edits, ordering and thread safety of PString.
#include <gtest/gtest.h>

#include <cstdlib>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zel/pstring.h"

using Zel::PString;
using Zel::PStringCache;

// Interning is checked through node identity: a literal, Create and a std::string assembled at run
// time all reach the same node, while text differing only in letter case gets a node of its own,
// so lookup is case-sensitive.
TEST(PStringTest, EqualTextsShareOneNode)
{
    PString a("Locomotive");
    PString b = PStringCache::Create("Locomotive");
    std::string built = std::string("Loco") + "motive";
    PString c(built);
    EXPECT_EQ(a.Node(), b.Node());
    EXPECT_EQ(a.Node(), c.Node());
    EXPECT_NE(a.Node(), PString("locomotive").Node());
}

// A default handle is null, yet it reads like the interned empty string: c_str gives an empty
// string, Length gives 0, and it compares equal and hashes the same. Only a null char pointer
// makes a null handle; an empty literal gets a real node.
TEST(PStringTest, NullHandleReadsAsEmpty)
{
    PString null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_STREQ(null.c_str(), "");
    EXPECT_EQ(null.Length(), 0u);
    PString empty("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(null == empty);
    EXPECT_EQ(std::hash<PString>()(null), std::hash<PString>()(empty));
    EXPECT_TRUE(PString(static_cast<const char*>(nullptr)).IsNull());
}

TEST(PStringTest, CaseEditsAreAsciiOnlyAndReturnNewNodes)
{
    // Only ASCII letters change case: the two bytes with the top bit set pass through both edits
    // untouched, the source handle keeps its text, and the lowered result is the interned node for
    // that text rather than a private copy.
    PString mixed("AbC\xC4\xe4z");
    PString lower = PStringCache::ToLower(mixed);
    PString upper = mixed.ToUpper();
    EXPECT_STREQ(lower.c_str(), "abc\xC4\xe4z");
    EXPECT_STREQ(upper.c_str(), "ABC\xC4\xe4Z");
    EXPECT_STREQ(mixed.c_str(), "AbC\xC4\xe4z");
    EXPECT_EQ(lower.Node(), PString("abc\xC4\xe4z").Node());
}

TEST(PStringTest, MakeLowerCaseReplacesInPlace)
{
    // MakeLowerCase swaps the handle's node for the interned lowered one, so afterwards it holds
    // the same node a fresh "kuid-table" handle gets; a null handle counts as success and stays
    // null.
    PString name("KUID-Table");
    EXPECT_TRUE(PString::MakeLowerCase(name));
    EXPECT_EQ(name.Node(), PString("kuid-table").Node());
    PString null;
    EXPECT_TRUE(PString::MakeLowerCase(null));
    EXPECT_TRUE(null.IsNull());
}

TEST(PStringTest, InsAndDelClampPositions)
{
    // "config" is six characters, so position 6 inserts before the dot. Positions past the end
    // clamp: inserting at 99 appends, deleting 99 characters from 6 cuts to the end, and deleting
    // from 99 removes nothing.
    PString base("config.txt");
    EXPECT_STREQ(PStringCache::Ins(base, 6, "-old").c_str(), "config-old.txt");
    EXPECT_STREQ(PStringCache::Ins(base, 99, "!").c_str(), "config.txt!");
    EXPECT_STREQ(PStringCache::Del(base, 6, 99).c_str(), "config");
    EXPECT_STREQ(PStringCache::Del(base, 99, 1).c_str(), "config.txt");
}

TEST(PStringTest, OrderIsBytewiseUnsigned)
{
    // Each case gives the exact value Compare must return, not just its sign, and operator< must
    // agree. "B" precedes "a" because 0x42 < 0x61, and a proper prefix comes first. The byte 0xE9
    // follows "z" only when bytes compare as unsigned (0xE9 > 0x7A); as a signed char it would be
    // negative and sort first.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"a", "b", -1}, {"B", "a", -1}, {"abc", "ab", 1}, {"", "a", -1}, {"\xE9", "z", 1}, {"same", "same", 0},
    };
    for (const Case& c : cases) {
        PString a(c.a), b(c.b);
        EXPECT_EQ(a.Compare(b), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(a < b, c.sign < 0) << c.a << " vs " << c.b;
    }
    // std::set orders by operator<, so walking it gives byte order: the capital in "Alpha" sorts
    // before every lowercase letter, and the text opening with byte 0xC3 lands last, after "zeta".
    std::set<PString> sorted = {PString("zeta"), PString("Alpha"), PString("\xC3\xA9t\xC3\xA9"), PString("beta")};
    std::vector<std::string> order;
    for (const PString& s : sorted)
        order.emplace_back(s.c_str());
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "beta", "zeta", "\xC3\xA9t\xC3\xA9"}));
}

TEST(PStringTest, CollectGarbageFreesOnlyUnreferencedNodes)
{
    // Collecting first clears nodes that other tests left unreferenced, so before counts only live
    // nodes and the differences below are exact.
    PStringCache::CollectGarbage();
    size_t before = PStringCache::Count();
    {
        PString kept("gc-kept-name");
        {
            // Once this handle goes out of scope its node stays in the cache until a collection,
            // which is why Count still shows both new texts.
            PString dropped("gc-dropped-name");
        }
        EXPECT_EQ(PStringCache::Count(), before + 2);
        PStringCache::CollectGarbage();
        EXPECT_STREQ(kept.c_str(), "gc-kept-name");
        // After the collection the kept text still maps to its original node.
        EXPECT_EQ(kept.Node(), PString("gc-kept-name").Node());
        EXPECT_EQ(PStringCache::Count(), before + 1);
    }
    PStringCache::CollectGarbage();
    EXPECT_EQ(PStringCache::Count(), before);
}

// In a child process: the flag lasts for the rest of the process.
TEST(PStringDeathTest, AfterStopCollectingACollectionFreesNothing)
{
    // The child exits 0 only if CollectGarbage reports 0 freed nodes and Count is unchanged,
    // although "gc-never-freed-name" lost its only handle before the flag was set. The empty
    // pattern accepts any stderr output.
    EXPECT_EXIT(
        {
            {
                PString dropped("gc-never-freed-name");
            }
            size_t before = PStringCache::Count();
            PStringCache::StopCollecting();
            bool keptAll = PStringCache::CollectGarbage() == 0 && PStringCache::Count() == before;
            std::exit(keptAll ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Collection walks only shards where some count reached 0: every way a
// handle lets go of its node must make the next collection free it, also
// after a collection that found nothing and after the node came back.
TEST(PStringTest, CollectGarbageFreesNodesHowEverTheirLastHandleWentAway)
{
    struct Case {
        const char* how;
        // Each drop function makes the handle give up its node in one way. In "destructor" the
        // node is moved into a local that dies at the end of the lambda, which leaves the handle
        // null.
        void (*drop)(PString& handle);
    };
    const Case cases[] = {
        {"release", [](PString& handle) { handle.Release(); }},
        {"destroy", [](PString& handle) { PStringCache::Destroy(handle); }},
        {"copy over", [](PString& handle) { handle = PString("gc-other-name"); }},
        {"assign text", [](PString& handle) { handle = "gc-other-name"; }},
        {"move over",
         [](PString& handle) {
             PString other("gc-other-name");
             handle = std::move(other);
         }},
        {"destructor", [](PString& handle) { PString gone(std::move(handle)); }},
    };
    // Held for the whole test, so the replacing cases point the handle at a node that stays alive
    // and each collection frees exactly the dropped node.
    PString other("gc-other-name");
    for (const Case& c : cases) {
        // Taken after a collection, so leftovers from earlier cases or tests are not counted in
        // before.
        PStringCache::CollectGarbage();
        const size_t before = PStringCache::Count();
        // The second round interns the same text again after the first round freed it, so a
        // recreated node must be collectable too.
        for (int round = 0; round < 2; ++round) {
            // Gives text such as "gc-release", which differs per case and from "gc-other-name".
            PString handle(("gc-" + std::string(c.how)).c_str());
            EXPECT_EQ(PStringCache::Count(), before + 1) << c.how;
            PStringCache::CollectGarbage();  // nothing to free: the handle holds it
            EXPECT_EQ(PStringCache::Count(), before + 1) << c.how;
            c.drop(handle);
            // CollectGarbage returns how many nodes it freed; exactly one means the dropped node
            // went and nothing else did.
            EXPECT_EQ(PStringCache::CollectGarbage(), 1u) << c.how << ", round " << round;
            EXPECT_EQ(PStringCache::Count(), before) << c.how << ", round " << round;
        }
    }
}

TEST(PStringTest, CopiesAndAssignmentsKeepCounts)
{
    // references is read directly, so every copy, assignment and move can be checked against the
    // count that a alone leaves.
    PString a("count-me");
    const Zel::PStringNode* node = a.Node();
    int32_t base = node->references.load();
    {
        PString b = a;
        PString c;
        c = b;
        // Self-assignment must leave the count as it was; with b and c holding it, the node has
        // two references more than base.
        c = c;
        EXPECT_EQ(node->references.load(), base + 2);
        // Moving takes c's reference without touching the count and leaves c null.
        PString d(std::move(c));
        EXPECT_TRUE(c.IsNull());
        EXPECT_EQ(node->references.load(), base + 2);
    }
    EXPECT_EQ(node->references.load(), base);
    // Assigning other text drops a's own reference, so the count falls to one below base, the
    // count with no handle here at all.
    a = "something-else";
    EXPECT_EQ(node->references.load(), base - 1);
}

TEST(PStringTest, ConcurrentInterningGivesOneNodePerText)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 2000;
    // seen[t] holds the node that thread t got for every name in its last round, in name order.
    std::vector<std::vector<const Zel::PStringNode*>> seen(kThreads);
    // Held until every thread is done, so garbage collection running
    // meanwhile may free nothing that a thread has seen.
    std::vector<std::vector<PString>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Four threads intern the same 2000 names three times each. Round 0 keeps copies, round 2
        // records nodes, and every 97th name (i = 0, 97, 194, ...) also runs a collection while
        // the other threads go on interning.
        threads.emplace_back([t, &seen, &held] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kNames; ++i) {
                    PString name(("concurrent-" + std::to_string(i)).c_str());
                    if (round == 0)
                        held[t].push_back(name);
                    if (round == 2)
                        seen[t].push_back(name.Node());
                    if (i % 97 == 0)
                        PStringCache::CollectGarbage();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Every thread must have got the same node for each name, and the 2000 nodes must be distinct,
    // so no text got two nodes and no two texts shared one.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    std::set<const Zel::PStringNode*> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
}
