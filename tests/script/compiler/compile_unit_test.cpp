// The compile unit's pools: what a second compilation finds of the first, and blocks given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "front_end_helpers.h"
#include "script/common/huge_page_region.h"
#include "script/compiler/tree_dump.h"

namespace {

// A class whose one function has `statements` assignments with names and
// string constants of their own: some eight nodes and two texts each.
std::string LongSource(int statements)
{
    std::string body;
    for (int i = 0; i < statements; ++i)
        body += "value" + std::to_string(i) + " = \"text " + std::to_string(i) + "\" + 1;\n";
    return compiler_test::InFunction(body);
}

int Parse(GSCompiler::FrontEnd& front, const char* name, const std::string& text)
{
    GSCompileLog log;
    return front.ParseOnly(name, text, &log);
}

TEST(CompileUnit, AReinitialisedUnitHoldsNothingOfTheFirstCompilation)
{
    GSCompiler::FrontEnd front;
    GSCompiler::GSCompileUnit& unit = front.MainUnit();
    ASSERT_EQ(Parse(front, "first.gs", LongSource(2000)), 0);
    ASSERT_GT(unit.nodePool.BlockCount(), 1u);
    ASSERT_GT(unit.textMemory.AllocationCount(), 2000u);
    const std::string firstTree = [&] {
        std::string dump;
        GSCompiler::DumpTree(unit.root, &dump);
        return dump;
    }();
    unit.errorCount = 3;
    unit.warningCount = 4;
    unit.sourceCrc = unit.fileNameCrc = 0x1234;

    unit.Init(nullptr, nullptr);
    EXPECT_EQ(unit.nodePool.BlockCount(), 0u);
    EXPECT_EQ(unit.textMemory.AllocationCount(), 0u);
    EXPECT_EQ(unit.textMemory.TotalBytes(), 0u);
    EXPECT_EQ(unit.root, nullptr);
    EXPECT_EQ(unit.fileName, nullptr);
    EXPECT_EQ(unit.errorCount + unit.warningCount, 0);
    EXPECT_EQ(unit.sourceCrc | unit.fileNameCrc, 0u);

    // The next compilation's tree and texts are its own from the first node.
    ASSERT_EQ(Parse(front, "second.gs", "class B {};\n"), 0);
    EXPECT_STREQ(unit.fileName, "second.gs");
    EXPECT_EQ(unit.nodePool.BlockCount(), 1u);
    std::string secondTree;
    GSCompiler::DumpTree(unit.root, &secondTree);
    EXPECT_NE(secondTree, firstTree);
    EXPECT_EQ(secondTree.find("value"), std::string::npos) << secondTree;
}

TEST(CompileUnit, ManyNodesSpanningBlocksAreAllGivenBack)
{
    GSCompiler::FrontEnd front;
    GSCompiler::GSCompileUnit& unit = front.MainUnit();
    // Past the heap blocks of a small unit, into the large unit's regions.
    ASSERT_EQ(Parse(front, "large.gs", LongSource(3000)), 0);
    ASSERT_GT(unit.nodePool.BlockCount(), 32u);
    std::string tree;
    GSCompiler::DumpTree(unit.root, &tree);
    EXPECT_NE(tree.find("value2999"), std::string::npos);

    // The blocks beyond the first 32 are huge-page regions; given back, each
    // is kept for the next unit, up to the kept limit.
    const size_t regions = unit.nodePool.BlockCount() - 32;
    const size_t keptWhileHeld = Utils::KeptHugePageRegions();

    unit.Destroy();
    EXPECT_EQ(unit.nodePool.BlockCount(), 0u);
    EXPECT_EQ(Utils::KeptHugePageRegions(), std::min<size_t>(keptWhileHeld + regions, 4));
    EXPECT_EQ(unit.textMemory.AllocationCount(), 0u);
    // Destroyed, the unit can still be made anew and filled.
    unit.Init(nullptr, nullptr);
    EXPECT_NE(unit.NewNode(1, 2, 3, 4), nullptr);
    EXPECT_EQ(unit.nodePool.BlockCount(), 1u);
}

// A new node holds its four arguments, result type none and zeros
// elsewhere, also where an earlier compilation's node lay; a null text
// copies as null.
TEST(CompileUnit, ANewNodeHoldsItsArgumentsAndNothingElse)
{
    GSCompiler::FrontEnd front;
    GSCompiler::GSCompileUnit& unit = front.MainUnit();
    unit.Init(nullptr, nullptr);
    GSCompiler::GSTreeNode* earlier = unit.NewNode(1, 2, 3, 4);
    ASSERT_NE(earlier, nullptr);
    std::memset(static_cast<void*>(earlier), 0xA5, sizeof *earlier);
    unit.Init(nullptr, nullptr);

    GSCompiler::GSTreeNode* node = unit.NewNode(5, 6, 7, 8);
    ASSERT_NE(node, nullptr);
    GSCompiler::GSTreeNode expected;
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.group = 5;
    expected.kind = 6;
    expected.line = 7;
    expected.code = 8;
    expected.resultType = GSCompiler::TYPE_NONE;
    EXPECT_EQ(std::memcmp(node, &expected, sizeof expected), 0);
    EXPECT_EQ(unit.CopyText(nullptr), nullptr);
}

}  // namespace
