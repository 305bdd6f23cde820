// Spatial structures: KD-tree welding, the memory chain, the axis box tree's build and segment queries, and the triangle tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "mesh/kv_axis_box_tree.h"
#include "mesh/kv_map_kd_tree.h"
#include "mesh/kv_memory_chain.h"
#include "mesh/triangle_tests.h"

namespace {

using Triangle = std::array<std::array<float, 3>, 3>;

// Triangles kept by id = index * 3 in chunk 0 (chunk c for id >> 16).
class TriangleSoup : public KVAxisBoxTreeExternalGeometry {
public:
    // Triangles are stored by index, and a triangle's id encodes that index as a chunk plus an
    // offset.
    std::vector<Triangle> triangles;
    void GetTriangle(int32_t id, float corners[3][3]) const override
    {
        // Inverts Id: takes the chunk from id >> 16 times 21846, plus the low 16 bits divided by
        // 3. Example: index 21847 becomes chunk 1, offset 3, which maps back to 21846 + 1 = 21847.
        size_t index = static_cast<size_t>(id >> 16) * 21846 + (static_cast<size_t>(id) & 0xFFFF) / 3;
        for (int k = 0; k < 3; ++k)
            memcpy(corners[k], triangles[index][static_cast<size_t>(k)].data(), 12);
    }
    int32_t Id(size_t index) const
    {
        // Splits indices into chunks of 21846 triangles, with the offset three times the position
        // in the chunk. The largest offset is 21845 × 3 = 65535, which fits in the low 16 bits
        // GetTriangle reads.
        return KVAxisBoxTree::MakeId(static_cast<int>(index / 21846), static_cast<uint32_t>(index % 21846) * 3);
    }
    void Add(KVAxisBoxTree& tree)
    {
        // BeginBuild registers this soup as the geometry the tree reads triangles back from by id.
        // Triangles are then added in index order.
        tree.BeginBuild(this);
        for (size_t i = 0; i < triangles.size(); ++i)
            tree.AddTriangle(triangles[i][0].data(), triangles[i][1].data(), triangles[i][2].data(), Id(i));
    }
};

// n small separate triangles along x.
TriangleSoup SoupRow(size_t n)
{
    TriangleSoup soup;
    for (size_t i = 0; i < n; ++i) {
        // Steps of 2 with unit legs leave a one-unit gap between neighbours, so no two triangles
        // share a corner.
        float x = static_cast<float>(i) * 2;
        soup.triangles.push_back({{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}});
    }
    return soup;
}

TriangleSoup RandomSoup(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    // Bases spread over [-100, 100] on each axis, and each corner lies within 2 of its base per
    // axis, so triangles are small and scattered.
    std::uniform_real_distribution<float> where(-100, 100), size(-2, 2);
    TriangleSoup soup;
    for (size_t i = 0; i < n; ++i) {
        std::array<float, 3> base = {where(random), where(random), where(random)};
        Triangle t;
        for (auto& corner : t)
            corner = {base[0] + size(random), base[1] + size(random), base[2] + size(random)};
        soup.triangles.push_back(t);
    }
    return soup;
}

}  // namespace

// Exact-match lookups in the KD map: when a lookup folds the insertion tail into the balanced
// part, and how signed zero, the next float up and duplicate keys compare.
TEST(KVMapKDTreeTest, WeldsExactPointsThroughTailAndRebuilds)
{
    KVMapKDTree<int, float, 3, 4000> tree;
    for (int i = 0; i < 10; ++i) {
        float p[3] = {static_cast<float>(i), 0, 0};
        tree.Insert(p, i);
    }
    std::vector<int> found;
    float three[3] = {3, 0, 0};
    EXPECT_EQ(tree.FindExact(three, found), 1);
    EXPECT_EQ(tree.SortedCount(), 0);  // ten stay in the tail
    float eleventh[3] = {10, 0, 0};
    // The eleventh insert only appends. The lookup after it folds all eleven entries into the
    // balanced part, where ten had stayed in the tail.
    tree.Insert(eleventh, 10);
    EXPECT_EQ(tree.UnsortedCount(), 11);  // lazy: inserting never rebuilds
    EXPECT_EQ(tree.FindExact(three, found), 1);
    EXPECT_EQ(tree.SortedCount(), 11);

    float zero[3] = {0.0f, 0.0f, 0.0f}, negativeZero[3] = {-0.0f, 0.0f, -0.0f};
    // -0.0 equals 0.0 under float comparison, so this query finds the point inserted at the origin
    // with value 0.
    EXPECT_EQ(tree.FindExact(negativeZero, found), 1);
    EXPECT_EQ(found[0], 0);
    float nextUp[3] = {std::nextafter(3.0f, 4.0f), 0, 0};
    // Keys match with no tolerance, so the next float above 3 matches nothing.
    EXPECT_EQ(tree.FindExact(nextUp, found), 0);
    tree.Insert(zero, 100);
    tree.Insert(zero, 101);
    // Duplicate keys are all kept: the original value 0 plus 100 and 101 give three matches.
    EXPECT_EQ(tree.FindExact(zero, found), 3);
}

TEST(KVMapKDTreeTest, SharedKeysListTheBalancedPartThenTheTailInInsertionOrder)
{
    KVMapKDTree<int, float, 3, 4000> tree;
    float shared[3] = {1.5f, -2.0f, 0.25f};
    tree.Insert(shared, 1);
    for (int i = 0; i < 20; ++i) {
        float p[3] = {static_cast<float>(i), 1, 1};
        tree.Insert(p, 100 + i);
    }
    // With 22 entries in the tail, the next lookup rebuilds.
    tree.Insert(shared, 2);
    std::vector<int> found;
    ASSERT_EQ(tree.FindExact(shared, found), 2);  // this query folds everything into the balanced part
    EXPECT_EQ(tree.UnsortedCount(), 0);
    // These two entries stay in the tail, because the next lookup does not rebuild for them.
    tree.Insert(shared, 4);
    tree.Insert(shared, 3);
    ASSERT_EQ(tree.FindExact(shared, found), 4);
    EXPECT_EQ(tree.UnsortedCount(), 2);
    // Order inside the balanced part is not fixed, so the first two results are sorted before
    // comparing. Tail entries follow in insertion order: 4, then 3.
    std::vector<int> balanced(found.begin(), found.begin() + 2);
    std::sort(balanced.begin(), balanced.end());
    EXPECT_EQ(balanced, (std::vector<int>{1, 2}));
    EXPECT_EQ(found[2], 4);
    EXPECT_EQ(found[3], 3);
    // RemoveExact removes and counts all four values under the key, from both parts.
    EXPECT_EQ(tree.RemoveExact(shared), 4);
    EXPECT_EQ(tree.FindExact(shared, found), 0);
}

// 20000 points on a coarse grid produce many repeated keys. Every 997th insert, the tree's match
// count for an earlier point is checked against a linear count over all points inserted so far.
TEST(KVMapKDTreeTest, AgreesWithABruteForceSearchOnManyPoints)
{
    KVMapKDTree<int, float, 3, 4000> tree;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grid(-20, 20);
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 20000; ++i) {
        // x runs over -20..20, y over -10..10 in half steps, and z = grid % 3 over -2..2, since %
        // keeps the dividend's sign.
        std::array<float, 3> p = {float(grid(random)), float(grid(random)) * 0.5f, float(grid(random) % 3)};
        points.push_back(p);
        tree.Insert(p.data(), i);
        if (i % 997 == 0) {
            std::vector<int> found;
            // Queries point i / 2, which is already inserted; for example, at i = 997 it queries
            // point 498.
            tree.FindExact(points[static_cast<size_t>(i / 2)].data(), found);
            size_t expected = 0;
            for (int j = 0; j <= i; ++j)
                expected += points[static_cast<size_t>(j)] == points[static_cast<size_t>(i / 2)];
            EXPECT_EQ(found.size(), expected) << i;
        }
    }
}

TEST(KVMemoryChainTest, CarvesItemsFromBlocksAndReusesSuccessors)
{
    KVMemoryChain chain(100, 24);
    std::vector<void*> items;
    for (int i = 0; i < 9; ++i)
        items.push_back(chain.Carve());
    EXPECT_EQ(chain.BlockCount(), 3u);  // four items a block
    // Consecutive carves sit 24 bytes apart, one item directly after another in the same block.
    EXPECT_EQ(static_cast<char*>(items[1]) - static_cast<char*>(items[0]), 24);
    // Release drops every block, and the next carve starts a fresh one.
    chain.Release();
    EXPECT_EQ(chain.BlockCount(), 0u);
    chain.Carve();
    EXPECT_EQ(chain.BlockCount(), 1u);
}

TEST(TriangleTestsTest, RayPointAndPlaneTests)
{
    float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    // Seen from +z the corners run counter-clockwise: the front face looks up.
    float up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    // t is measured in units of direction, so a unit direction from one unit away gives t = 1.
    // One-sided tests hit only from above, where the front face looks. (0.9, 0.9) lies past the
    // edge x + y = 1. A ray pointing away from a two-sided triangle still reports t = -1.
    struct Case {
        float origin[3];
        float* direction;
        bool twoSided;
        bool hit;
        float t;
    } cases[] = {
        {{0.25f, 0.25f, -1}, up, true, true, 1.0f},   {{0.25f, 0.25f, 1}, down, true, true, 1.0f},
        {{0.25f, 0.25f, 1}, down, false, true, 1.0f}, {{0.25f, 0.25f, -1}, up, false, false, 0},
        {{0.9f, 0.9f, -1}, up, true, false, 0},       {{0.25f, 0.25f, 1}, up, true, true, -1.0f},
    };
    for (const Case& k : cases) {
        // best starts at the largest float, so any hit is accepted and written into it.
        float best = std::numeric_limits<float>::max();
        EXPECT_EQ(IntersectRayTriangle(a, b, c, k.origin, k.direction, k.twoSided, best), k.hit);
        if (k.hit) {
            EXPECT_FLOAT_EQ(best, k.t);
        }
    }
    float best = 0.5f;
    float below[3] = {0.25f, 0.25f, -1};
    EXPECT_FALSE(IntersectRayTriangle(a, b, c, below, up, true, best));  // not nearer than best

    float n[3] = {0, 0, 1};
    float inside[3] = {0.2f, 0.2f, 0}, edge[3] = {0.5f, 0, 0}, outside[3] = {0.8f, 0.8f, 0};
    // A point on edge a-b counts as inside.
    EXPECT_TRUE(IsPointInTriangle(n, inside, a, b, c));
    EXPECT_TRUE(IsPointInTriangle(n, edge, a, b, c));
    EXPECT_FALSE(IsPointInTriangle(n, outside, a, b, c));

    float nan[3] = {std::nanf(""), 0, 0};
    EXPECT_TRUE(IsValidTrianglePlane(a, b, c));
    // A repeated corner, a corner on the line through a and b, and a NaN coordinate all yield no
    // plane.
    EXPECT_FALSE(IsValidTrianglePlane(a, a, c));
    EXPECT_FALSE(IsValidTrianglePlane(a, b, edge));  // collinear
    EXPECT_FALSE(IsValidTrianglePlane(nan, b, c));
    // Any triangle with area has a plane, however small or large.
    struct Legs {
        float leg;
        bool valid;
    };
    // Right triangles with legs from 0.001 (area 5e-7) up to 1e5 all have a plane; zero legs
    // collapse to a point.
    for (const Legs& legs : {Legs{0.001f, true}, Legs{0.5f, true}, Legs{1e5f, true}, Legs{0.0f, false}}) {
        float o[3] = {0, 0, 0}, x[3] = {legs.leg, 0, 0}, y[3] = {0, legs.leg, 0};
        EXPECT_EQ(IsValidTrianglePlane(o, x, y), legs.valid) << legs.leg;
    }
}

// Rows of 64, 65 and 66 triangles. Sixty-four fit in one leaf; more split into a root with two
// leaves, whose counts the test fixes at 32/33 and 32/34.
TEST(KVAxisBoxTreeTest, LeavesSplitAndRebalanceByCount)
{
    struct Case {
        size_t triangles;
        size_t nodes;
        int32_t leftCount, rightCount;
    } cases[] = {{64, 1, 64, 0}, {65, 3, 32, 33}, {66, 3, 32, 34}};
    for (const Case& c : cases) {
        TriangleSoup soup = SoupRow(c.triangles);
        KVAxisBoxTree tree;
        soup.Add(tree);
        ASSERT_TRUE(tree.Build()) << c.triangles;
        ASSERT_EQ(tree.Nodes().size(), c.nodes) << c.triangles;
        EXPECT_EQ(tree.LeafReferenceCount(), c.triangles);
        if (c.nodes == 1) {
            // A leaf stores ~(its first reference index) in first and its triangle count in
            // second. A single leaf starts at reference 0, hence ~0.
            EXPECT_EQ(tree.Nodes()[0].first, ~0);
            EXPECT_EQ(tree.Nodes()[0].second, c.leftCount);
        } else {
            const auto& root = tree.Nodes()[0];
            // For an inner node, first and second are child node indices.
            EXPECT_EQ(tree.Nodes()[static_cast<size_t>(root.first)].second, c.leftCount) << c.triangles;
            EXPECT_EQ(tree.Nodes()[static_cast<size_t>(root.second)].second, c.rightCount) << c.triangles;
        }
    }
}

TEST(KVAxisBoxTreeTest, RefusesDegenerateTrianglesAndChunksAbove511)
{
    TriangleSoup soup;
    soup.triangles = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}}};
    KVAxisBoxTree tree;
    tree.BeginBuild(&soup);
    tree.AddTriangle(soup.triangles[0][0].data(), soup.triangles[0][1].data(), soup.triangles[0][2].data(), 0);
    tree.AddTriangle(soup.triangles[1][0].data(), soup.triangles[1][1].data(), soup.triangles[1][2].data(), 3);
    tree.AddTriangle(soup.triangles[0][0].data(), soup.triangles[0][1].data(), soup.triangles[0][2].data(),
                     KVAxisBoxTree::MakeId(512, 0));
    float nan[3] = {std::nanf(""), 0, 0};
    tree.AddTriangle(nan, soup.triangles[0][1].data(), soup.triangles[0][2].data(), 6);
    // Three of the four triangles are refused: one with a repeated corner, one in chunk 512 and
    // one with a NaN corner. Only the kept triangle's three corners count as welded.
    EXPECT_EQ(tree.RefusedCount(), 3u);
    EXPECT_EQ(tree.WeldedVertexCount(), 3u);
    ASSERT_TRUE(tree.Build());
    KVAxisBoxTree empty;
    empty.BeginBuild(&soup);
    // Build fails with no triangles. A segment query on that tree reports no hit and leaves id at
    // -1.
    EXPECT_FALSE(empty.Build());
    KVAxisBoxTreeHit hit;
    float start[3] = {0.2f, 0.2f, -1}, end[3] = {0.2f, 0.2f, 1};
    // IntersectSegment takes the end before the start.
    EXPECT_FALSE(empty.IntersectSegment(hit, end, start));
    EXPECT_EQ(hit.id, -1);
}

// 5000 random triangles. Each leaf box is checked to enclose its triangles, then 300 random
// segments are compared with a brute-force nearest hit.
TEST(KVAxisBoxTreeTest, PackedBoxesCoverTheirTrianglesAndQueriesMatchBruteForce)
{
    TriangleSoup soup = RandomSoup(5000, 11);
    KVAxisBoxTree tree;
    soup.Add(tree);
    ASSERT_TRUE(tree.Build());
    // Every leaf's unpacked box holds its triangles.
    for (const auto& node : tree.Nodes()) {
        if (node.first >= 0)
            continue;
        float centre[3], extent[3];
        tree.UnpackBox(node, centre, extent);
        for (int32_t r = 0; r < node.second; ++r) {
            float corners[3][3];
            // ~node.first is the leaf's first reference index, and its r-th triangle sits at that
            // index plus r.
            soup.GetTriangle(tree.LeafReferenceId(static_cast<size_t>(~node.first + r)), corners);
            for (const auto& corner : corners) {
                for (int a = 0; a < 3; ++a) {
                    EXPECT_LE(corner[a], centre[a] + extent[a]);
                    EXPECT_GE(corner[a], centre[a] - extent[a]);
                }
            }
        }
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> where(-110, 110);
    int hits = 0;
    for (int q = 0; q < 300; ++q) {
        float start[3] = {where(random), where(random), where(random)};
        float end[3] = {where(random), where(random), where(random)};
        // Direction is end - start, so t from 0 to 1 covers the segment from start to end.
        float direction[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        float best = std::numeric_limits<float>::max();
        for (const Triangle& t : soup.triangles) {
            // trial starts at best, so only a nearer hit is reported. Hits outside [0, 1] lie off
            // the segment and are discarded.
            float trial = best;
            if (IntersectRayTriangle(t[0].data(), t[1].data(), t[2].data(), start, direction, true, trial) &&
                trial >= 0 && trial <= 1)
                best = trial;
        }
        KVAxisBoxTreeHit hit;
        bool found = tree.IntersectSegment(hit, end, start);
        // best stays at the largest float when nothing is hit, so best <= 1 means the brute force
        // found a hit.
        EXPECT_EQ(found, best <= 1) << q;
        if (found && best <= 1) {
            ++hits;
            EXPECT_NEAR(hit.t, best, 1e-3) << q;
        }
    }
    // Guards against every random segment missing, which would leave the comparison empty.
    EXPECT_GT(hits, 0);
}

TEST(KVAxisBoxTreeTest, WeldedCountHoldsWhenAskedMidBuild)
{
    // Two triangles sharing an edge, then a third sharing one corner: asking
    // between them welds what is there and later corners weld as they come.
    TriangleSoup soup;
    soup.triangles = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}}};
    KVAxisBoxTree tree;
    tree.BeginBuild(&soup);
    for (size_t i = 0; i < 2; ++i)
        tree.AddTriangle(soup.triangles[i][0].data(), soup.triangles[i][1].data(), soup.triangles[i][2].data(),
                         soup.Id(i));
    // The first two triangles have six corners, two of them shared, which weld to four. The third
    // shares (1, 1, 0) and adds two new corners, giving six.
    EXPECT_EQ(tree.WeldedVertexCount(), 4u);
    tree.AddTriangle(soup.triangles[2][0].data(), soup.triangles[2][1].data(), soup.triangles[2][2].data(), soup.Id(2));
    EXPECT_EQ(tree.WeldedVertexCount(), 6u);
    ASSERT_TRUE(tree.Build());
    EXPECT_EQ(tree.LeafReferenceCount(), 3u);
}

TEST(KVAxisBoxTreeTest, EveryTriangleLandsInOneLeafAndSplitsStayBalanced)
{
    // Many equal centres on one axis: ties must not lose or repeat a triangle.
    TriangleSoup soup = RandomSoup(3000, 5);
    // Moving every corner of every third triangle to x = 7 gives a thousand triangles whose x
    // centres tie.
    for (size_t i = 0; i < soup.triangles.size(); i += 3) {
        for (auto& corner : soup.triangles[i])
            corner[0] = 7;
    }
    KVAxisBoxTree tree;
    soup.Add(tree);
    ASSERT_TRUE(tree.Build());
    std::vector<int> seen(soup.triangles.size());
    for (size_t r = 0; r < tree.LeafReferenceCount(); ++r) {
        int32_t id = tree.LeafReferenceId(r);
        // Maps each id back to its soup index the same way GetTriangle does; every index must
        // appear exactly once.
        ++seen[static_cast<size_t>(id >> 16) * 21846 + static_cast<size_t>(id & 0xFFFF) / 3];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
    // A node's triangles: a leaf's count, or the sum of its children's.
    std::function<int32_t(size_t)> count = [&](size_t n) -> int32_t {
        const auto& node = tree.Nodes()[n];
        if (node.first < 0)
            return node.second;
        int32_t left = count(static_cast<size_t>(node.first)), right = count(static_cast<size_t>(node.second));
        // Sibling subtrees may differ by at most two triangles at every inner node.
        EXPECT_LE(std::abs(left - right), 2) << n;
        return left + right;
    };
    // The recursive sum from the root must account for all 3000 triangles.
    EXPECT_EQ(count(0), 3000);
}

TEST(KVAxisBoxTreeTest, SegmentInThePlaneHitsAtTheStart)
{
    TriangleSoup soup = SoupRow(1);
    KVAxisBoxTree tree;
    soup.Add(tree);
    ASSERT_TRUE(tree.Build());
    KVAxisBoxTreeHit hit;
    // The segment lies in the triangle's plane z = 0 and starts inside the triangle, so the hit is
    // at t = 0 exactly at the start.
    float start[3] = {0.2f, 0.2f, 0}, end[3] = {0.4f, 0.3f, 0};
    ASSERT_TRUE(tree.IntersectSegment(hit, end, start));
    EXPECT_EQ(hit.t, 0.0f);
    EXPECT_EQ(hit.point[0], 0.2f);
    EXPECT_EQ(hit.id, 0);
    EXPECT_EQ(hit.second, -1);
    // The normal points along +z, the side from which the corners run counter-clockwise.
    EXPECT_FLOAT_EQ(hit.normal[2], 1.0f);
}
