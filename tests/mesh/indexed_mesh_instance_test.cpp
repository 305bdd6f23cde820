// Mesh instances: sharing the definition's chunks, unshared chunks copied, scale and bounds, the corner rule, face queries and ray tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "mesh/indexed_mesh_instance.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/overlapped_resource_system.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// A unit quad in z = 0 and a second quad two units up, both triangle lists.
ImFile TwoQuads()
{
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    file.chunks.push_back(KorvelTest::QuadChunk("glass.m.notex"));
    // The ray tests' expected distances, 3 from z = 5 and 1 from z = 1, rest on this height of 2.
    for (auto& p : file.chunks[1].geometry.positions)
        p[2] = 2.0f;
    return file;
}

// The distance is in-out. It carries the farthest hit the caller accepts, and on a hit it returns
// the distance found, as the ray tests below check.
bool Hits(const KorvelIndexedMeshInstance& instance, MeshRay ray, float& distance, MeshFaceDescriptor& face)
{
    return instance.TestCollisionGeometry(ray, distance, face);
}

}  // namespace

TEST(IndexedMeshInstanceTest, InstancesShareTheDefinitionsChunksExceptThoseFlaggedUnshared)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    EXPECT_EQ(instance.GetID(), 17);
    EXPECT_EQ(instance.GetChunkCount(), 2u);
    // SameBlock compares storage, not contents. Right after SetDefinition the instance points at
    // the definition's own chunk and material arrays, not at copies.
    EXPECT_TRUE(instance.GetChunks().SameBlock(load.definition->GetChunks()));
    EXPECT_TRUE(instance.GetMaterials().SameBlock(load.definition->GetMaterials()));
    // Four faces: two triangles in each of the two quads.
    EXPECT_EQ(instance.GetFaceCount(), 4u);
    EXPECT_EQ(instance.GetName(), "assets/shed/shed.im");

    // The flag is set on the definition's chunk after this instance exists. The existing instance
    // still shares chunk 1; only instances created from now on see the flag.
    load.definition->GetChunk(1)->SetFlags(load.definition->GetChunk(1)->GetFlags() | ChunkFlagUnshared);
    // CreateInstance returns a new instance, owned here by unique_ptr. Chunk 0 stays shared, while
    // the flagged chunk 1 gets a copy of its own.
    std::unique_ptr<KorvelIndexedMeshInstance> copy(instance.CreateInstance());
    EXPECT_EQ(copy->GetChunk(0), instance.GetChunk(0));
    EXPECT_NE(copy->GetChunk(1), instance.GetChunk(1));
    // The copy keeps the quad's six indices: the triangle list 0 1 2 0 2 3, whose last index is 3.
    EXPECT_EQ(copy->GetChunk(1)->GetIndexCount(), 6u);
    EXPECT_EQ(copy->GetChunk(1)->GetIndices()[5], 3);
    // Copying a chunk leaves its material shared.
    EXPECT_EQ(copy->GetMaterial(1), instance.GetMaterial(1));
    // The definition keeps its own chunk.
    EXPECT_EQ(load.definition->GetChunk(1), instance.GetChunk(1));
}

TEST(IndexedMeshInstanceTest, AMaterialMadeUniqueIsTheInstancesOwnCopy)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    KorvelIndexedMeshInstance other(nullptr);
    other.SetDefinition(*load.definition);
    // The definition's material for chunk 1, kept to check later that it stays untouched.
    Zel::Material* shared = load.definition->GetMaterial(1);

    instance.MakeMaterialUnique(2);  // past the chunk count: nothing
    EXPECT_TRUE(instance.GetMaterials().SameBlock(load.definition->GetMaterials()));

    // A valid index swaps in a copy of just that material. The instance's other materials stay the
    // definition's.
    instance.MakeMaterialUnique(1);
    Zel::Material* own = instance.GetMaterial(1);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    // Same type and equal properties show it is a copy, not a fresh default material.
    EXPECT_STREQ(own->GetTypeName(), shared->GetTypeName());
    EXPECT_TRUE(own->IsEqual(*shared));
    EXPECT_EQ(instance.GetMaterial(0), load.definition->GetMaterial(0));
    // The definition and the other instance keep the material they had.
    EXPECT_EQ(load.definition->GetMaterial(1), shared);
    EXPECT_EQ(other.GetMaterial(1), shared);
    EXPECT_TRUE(other.GetMaterials().SameBlock(load.definition->GetMaterials()));
    // Changing the copy leaves the shared material as it was.
    own->SetOpacity(0.25f);
    EXPECT_EQ(shared->GetOpacity(), 1.0f);
}

TEST(IndexedMeshInstanceTest, AddAndMergeRefuseWhatTheyCannotTake)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    Zel::GeometryChunk* chunk = load.definition->GetChunk(0);
    Zel::Material* material = load.definition->GetMaterial(0);
    KorvelIndexedMeshInstance empty(nullptr);
    // An instance with no definition set refuses to take a chunk.
    EXPECT_FALSE(empty.AddChunk(chunk, material));

    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    // An index equal to the chunk count names no chunk to merge into.
    EXPECT_FALSE(instance.MergeChunk(chunk, instance.GetChunkCount()));
    // Adding gives the instance a chunk array of its own, with the new chunk after the two shared
    // entries. The definition's array keeps its size of 2.
    ASSERT_TRUE(instance.AddChunk(chunk, material));
    EXPECT_EQ(instance.GetChunkCount(), 3u);
    EXPECT_EQ(instance.GetChunk(2), chunk);
    EXPECT_FALSE(instance.GetChunks().SameBlock(load.definition->GetChunks()));
    EXPECT_EQ(load.definition->GetChunks().Size(), 2u);
    // Once the chunk carries an influence matrix, AddChunk refuses it, even though the same chunk
    // was accepted just before.
    chunk->AddInfluenceMatrix(0);
    EXPECT_FALSE(instance.AddChunk(chunk, material));
}

TEST(IndexedMeshInstanceTest, MergeAppendsTheGeometryToAPrivateCopyOfTheChunk)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    Zel::GeometryChunk* shared = instance.GetChunk(0);
    // Merging chunk 1's quad into slot 0 replaces the shared chunk 0 with a private copy that
    // holds both quads.
    ASSERT_TRUE(instance.MergeChunk(load.definition->GetChunk(1), 0));
    Zel::GeometryChunk* merged = instance.GetChunk(0);
    EXPECT_NE(merged, shared);
    // 8 vertices, 4 faces and 12 indices are the sums of two quads with 4, 2 and 6 each.
    EXPECT_EQ(merged->GetVertexCount(), 8u);
    EXPECT_EQ(merged->GetFaceCount(), 4u);
    ASSERT_EQ(merged->GetIndexCount(), 12u);
    // The second quad's indices move past the first quad's four vertices.
    EXPECT_EQ(std::vector<uint16_t>(merged->GetIndices() + 6, merged->GetIndices() + 12),
              (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
    float z = 0;
    // Vertex 5 is the second quad's vertex 1. With positions packed as three floats (12 bytes
    // each), byte 5 * 12 + 8 = 68 is its z, which must be 2.
    memcpy(&z, merged->GetItem(Zel::ItemPosition).data + 5 * 12 + 8, 4);
    EXPECT_EQ(z, 2.0f);
    // Six faces: four in the merged slot 0, plus two in chunk 1, which is still shared and which
    // the merge did not remove.
    EXPECT_EQ(instance.GetFaceCount(), 6u);
    // Neither the definition nor its chunk changed.
    EXPECT_EQ(load.definition->GetChunk(0), shared);
    EXPECT_EQ(shared->GetVertexCount(), 4u);
}

TEST(IndexedMeshInstanceTest, MergeRefusesChunksThatCannotJoin)
{
    ImFile file = TwoQuads();
    file.chunks.push_back(KorvelTest::QuadChunk());
    // Chunk 2 holds the same four vertices, drawn as a strip.
    file.chunks[2].geometry.flags = 8;  // a strip
    file.chunks[2].geometry.indices = {0, 1, 3, 2};
    file.chunks.push_back(KorvelTest::QuadChunk());
    file.chunks[3].geometry.version = 150;  // a second uv set: other vertex items
    file.chunks[3].geometry.uvSets.push_back(file.chunks[3].geometry.uvSets[0]);
    MeshLoad load;
    ASSERT_EQ(load.Load(file), MeshOk);
    // Each case names the chunk to merge and the slot to merge into. Every case must be refused.
    struct Case {
        const char* what;
        uint32_t chunk, index;
    };
    const Case cases[] = {
        {"into a strip", 1, 2}, {"a strip", 2, 0}, {"other vertex items", 3, 0}, {"past the last chunk", 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorvelIndexedMeshInstance instance(nullptr);
        instance.SetDefinition(*load.definition);
        EXPECT_FALSE(instance.MergeChunk(load.definition->GetChunk(static_cast<int>(c.chunk)), c.index));
        // A refused merge must not leave behind the private chunk array it would have merged into.
        EXPECT_TRUE(instance.GetChunks().SameBlock(load.definition->GetChunks()));
    }
    // Indices are 16 bits: the joined chunk's vertices must all be indexable.
    uint32_t items = load.definition->GetChunk(0)->GetItems();
    // Chunk 0 has 4 vertices. 65532 + 4 = 65536 vertices still fit 16-bit indices 0 to 65535;
    // 65533 + 4 = 65537 does not.
    for (uint32_t vertices : {65533u, 65532u}) {
        SCOPED_TRACE(vertices);
        // It is built with chunk 0's items, so only the vertex count can make the merge fail.
        auto* large = new Zel::GeometryChunk(vertices, 1, 3, 0, 4, items);
        KorvelIndexedMeshInstance instance(nullptr);
        instance.SetDefinition(*load.definition);
        EXPECT_EQ(instance.MergeChunk(large, 0), vertices + 4 <= 65536);
        // The test made this chunk with new and drops its own reference here, whether or not the
        // merge took the chunk.
        large->ReleaseReference();
    }
}

TEST(IndexedMeshInstanceTest, ScaleStretchesTheBoundsAndAScaleOfOneRestoresThem)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    Zel::OrientedBox unscaled = instance.GetBoundingVolume();
    float twice[3] = {2, 2, 2};
    // A uniform scale of 2 doubles each extent; FLOAT_EQ allows for rounding.
    instance.SetScale(twice);
    EXPECT_TRUE(instance.IsScaled());
    EXPECT_FLOAT_EQ(instance.GetBoundingVolume().extents[0], 2 * unscaled.extents[0]);
    float one[3] = {1, 1, 1};
    // Scaling back to 1 clears IsScaled, and the extent returns exactly equal, not just close.
    instance.SetScale(one);
    EXPECT_FALSE(instance.IsScaled());
    EXPECT_EQ(instance.GetBoundingVolume().extents[0], unscaled.extents[0]);
}

TEST(IndexedMeshInstanceTest, RayTestsFindTheNearestFaceWithAndWithoutTheTree)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    // With both materials two-sided, rays from above and below both count, so the results do not
    // depend on the quads' winding.
    load.definition->GetMaterial(0)->SetFlags(1);  // both sides
    load.definition->GetMaterial(1)->SetFlags(1);
    // This instance keeps the definition's chunks and so answers through the definition's tree.
    KorvelIndexedMeshInstance shared(nullptr);
    shared.SetDefinition(*load.definition);
    // Unique chunks leave the definition's tree behind: faces are tested one by one.
    KorvelIndexedMeshInstance own(nullptr);
    own.SetDefinition(*load.definition);
    own.MakeChunkUnique(0);
    own.MakeChunkUnique(1);
    // Both instances run the same cases, so the tree path and the face-by-face path must give the
    // same answers.
    for (KorvelIndexedMeshInstance* instance : {&shared, &own}) {
        SCOPED_TRACE(instance == &shared ? "tree" : "faces");
        MeshRay down;
        // From (0.75, 0.25, 5) straight down, the first face met is the upper quad at z = 2,
        // distance 5 - 2 = 3, in chunk 1.
        down.point[0] = 0.75f, down.point[1] = 0.25f, down.point[2] = 5;
        down.direction[2] = -1;
        float distance = 100;
        MeshFaceDescriptor face;
        ASSERT_TRUE(Hits(*instance, down, distance, face));
        EXPECT_NEAR(distance, 3.0f, 1e-4);
        EXPECT_EQ(face.chunk, 1u);
        EXPECT_EQ(face.face, 0u);
        EXPECT_EQ(face.geometry, instance);
        // A nearest hit beyond the caller's distance is no hit and leaves it alone.
        distance = 2.5f;
        EXPECT_FALSE(Hits(*instance, down, distance, face));
        EXPECT_EQ(distance, 2.5f);
        // Scaled by 2: the ray at x = 1.5 meets the stretched quads, the upper one at z = 4.
        float twice[3] = {2, 2, 2};
        // The expected distance of 1 below is 5 - 4.
        instance->SetScale(twice);
        down.point[0] = 1.5f;
        distance = 100;
        ASSERT_TRUE(Hits(*instance, down, distance, face));
        EXPECT_NEAR(distance, 1.0f, 1e-4);
        // A zero y scale flattens both quads to lines, which the ray cannot hit.
        float flat[3] = {1, 0, 1};
        instance->SetScale(flat);
        distance = 100;
        EXPECT_FALSE(Hits(*instance, down, distance, face));
        float one[3] = {1, 1, 1};
        // Scale returns to 1 before the upward cases, whose expected distances assume the unscaled
        // heights.
        instance->SetScale(one);
        // Between the quads, looking up: the upper quad ahead is hit, the
        // lower one behind the start is not; looking up from above both, nothing.
        MeshRay up;
        // Starting at z = 1, between z = 0 and z = 2, puts the upper quad 1 unit ahead.
        up.point[0] = 0.75f, up.point[1] = 0.25f, up.point[2] = 1;
        distance = 100;
        ASSERT_TRUE(Hits(*instance, up, distance, face));
        EXPECT_NEAR(distance, 1.0f, 1e-4);
        EXPECT_EQ(face.chunk, 1u);
        // From z = 5 upward, both quads lie behind the start. On a miss the caller's distance
        // stays 100.
        up.point[2] = 5;
        distance = 100;
        EXPECT_FALSE(Hits(*instance, up, distance, face));
        EXPECT_EQ(distance, 100.0f);
    }
}

// With a background loader the first ray test queues the tree's build and
// answers face by face meanwhile; once built, the tree answers.
TEST(IndexedMeshInstanceTest, RayTestsAskTheBackgroundLoaderForTheTree)
{
    MeshLoad load;
    ASSERT_EQ(load.Load(TwoQuads()), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    // While paused, the system holds queued jobs until the test runs them, so the queue can be
    // counted.
    OverlappedResourceSystem system;
    system.Pause(true);
    MeshRay down;
    down.point[0] = 0.75f, down.point[1] = 0.25f, down.point[2] = 5;
    down.direction[2] = -1;
    // Pass 0 queues exactly one build and still answers. After RunNextNow, passes 1 and 2 queue
    // nothing and give the same distance and chunk.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        float distance = 100;
        MeshFaceDescriptor face;
        ASSERT_TRUE(Hits(instance, down, distance, face));
        EXPECT_NEAR(distance, 3.0f, 1e-4);
        EXPECT_EQ(face.chunk, 1u);
        EXPECT_EQ(system.QueuedCount(), pass == 0 ? 1u : 0u);
        if (pass == 0)
            system.RunNextNow();
    }
    // The definition now has a built tree to hand out.
    EXPECT_NE(load.definition->GetCollisionTree(&system), nullptr);
}

TEST(IndexedMeshInstanceTest, OneSidedFacesAnswerFromOneSideOnly)
{
    MeshLoad load;
    ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    ASSERT_EQ(load.Load(file), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    // A unique chunk 0 forces the face-by-face test, as in the ray test above.
    instance.MakeChunkUnique(0);
    MeshRay down, up;
    down.point[0] = up.point[0] = 0.5f;
    down.point[1] = up.point[1] = 0.25f;
    down.point[2] = 5, down.direction[2] = -1;
    // Both rays cross the quad at (0.5, 0.25), one from each side.
    up.point[2] = -5, up.direction[2] = 1;
    float a = 100, b = 100;
    MeshFaceDescriptor face;
    // Exactly one of the two rays hits. Which one depends on the quad's winding, so the test only
    // demands that they differ.
    EXPECT_NE(Hits(instance, down, a, face), Hits(instance, up, b, face));
    // The instance still uses the definition's material, so flag 1 (both sides) set there reaches
    // it.
    load.definition->GetMaterial(0)->SetFlags(1);
    a = b = 100;
    EXPECT_TRUE(Hits(instance, down, a, face));
    EXPECT_TRUE(Hits(instance, up, b, face));
}

TEST(IndexedMeshInstanceTest, CornerRuleAndFaceQueries)
{
    MeshLoad load;
    ImFile file;
    KorvelTest::ImChunk strip = KorvelTest::QuadChunk();
    strip.geometry.flags = 8;  // strip: 0 1 3 2 makes two faces
    strip.geometry.indices = {0, 1, 3, 2};
    file.chunks.push_back(strip);
    KorvelTest::ImChunk list = KorvelTest::QuadChunk();
    list.geometry.faceNormals = {{0, 0, 2}, {0, 0, 3}};
    list.writeNeighbours = true;
    // Every -1 stands for an edge with no neighbour.
    list.neighbours = {{static_cast<int32_t>(0x00010000u | 1u), -1, -1}, {-1, -1, -1}};
    file.chunks.push_back(list);
    ASSERT_EQ(load.Load(file), MeshOk);
    KorvelIndexedMeshInstance instance(nullptr);
    instance.SetDefinition(*load.definition);
    uint16_t corners[3];
    // Strip face 1 takes the indices at positions 1 to 3, that is 1, 3, 2, and they come back as
    // 1, 2, 3.
    ASSERT_TRUE(instance.GetFaceIndices(0, 1, corners));
    EXPECT_EQ(corners[0], 1);
    EXPECT_EQ(corners[1], 2);  // corners 1 and 2 swapped on an odd strip face
    EXPECT_EQ(corners[2], 3);
    // Face 2 is past the strip's two faces, and chunk 2 is past the two chunks.
    EXPECT_FALSE(instance.GetFaceIndices(0, 2, corners));
    EXPECT_FALSE(instance.GetFaceIndices(2, 0, corners));
    float centre[3], normal[3];
    // The centre is the mean of the three corners; the expected x is 2/3.
    ASSERT_TRUE(instance.GetFaceCentre({&instance, 0, 1}, centre));
    EXPECT_FLOAT_EQ(centre[0], 2.0f * 0.33333334f);
    ASSERT_TRUE(instance.GetFaceNormal({&instance, 1, 1}, normal));
    EXPECT_EQ(normal[2], 3.0f);  // stored face normal
    // The strip chunk stores no face normals, so this normal is computed from the corners. It has
    // unit length, with a sign set by the winding, hence fabs.
    ASSERT_TRUE(instance.GetFaceNormal({&instance, 0, 0}, normal));
    EXPECT_FLOAT_EQ(std::fabs(normal[2]), 1.0f);
    MeshFaceDescriptor next;
    ASSERT_TRUE(instance.GetFaceNeighbour({&instance, 0, 1}, 0, next));
    EXPECT_EQ(next.chunk, 1u);
    EXPECT_EQ(next.face, 1u);
    EXPECT_FALSE(instance.GetFaceNeighbour({&instance, 0, 1}, 1, next));
    EXPECT_FALSE(instance.GetFaceNeighbour({&instance, 0, 0}, 0, next));
}
