// Display-skinned chunks point every matrix slot at the skin matrix of their own instance's bone, on every path that makes or copies such a chunk, and the definition's shared chunks point at none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/lm_writer.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/pm_writer.h"
#include "mesh/progressive_mesh_instance.h"
#include "mesh/skinned_mesh_fixture.h"

using KorvelTest::ImFile;
using KorvelTest::MeshLoad;

namespace {

// An instance whose chunks' program holds a palette of ten matrices.
class PaletteInstance : public KorvelDynamicIndexedMeshInstance {
public:
    PaletteInstance() : KorvelDynamicIndexedMeshInstance(nullptr) {}

protected:
    // The same palette whatever the chunk, for paths that need one to merge.
    MatrixPalette GetMatrixPalette(const Zel::GeometryChunk&) const override { return {10, 40}; }
};

// Every slot of every chunk names a bone of bones and holds that bone's
// skin matrix; a chunk without slots is a failure too (it would not skin).
void ExpectOwnSkins(const KorvelInfluenceMesh& bones, const RefArrayRef<Zel::GeometryChunk>& chunks, size_t count)
{
    // A count of zero fails at once, so an instance with no chunks cannot pass.
    ASSERT_GT(count, 0u);
    for (size_t c = 0; c < count; ++c) {
        SCOPED_TRACE("chunk " + std::to_string(c));
        const std::vector<int>& slots = chunks[c]->GetInfluenceMatrices();
        ASSERT_FALSE(slots.empty());
        for (size_t s = 0; s < slots.size(); ++s) {
            // The slot must name an existing bone before it is used to find one.
            ASSERT_LT(static_cast<size_t>(slots[s]), bones.GetBones().size());
            // Compared by address, so a slot pointing at equal values in another instance's bones
            // still fails.
            EXPECT_EQ(chunks[c]->GetInfluenceMatrix(s), &bones.GetBones()[static_cast<size_t>(slots[s])].skin)
                << "slot " << s;
        }
    }
}

// The shared chunks keep their slots with no matrix: no instance's bones.
void ExpectNoSkins(const RefArrayRef<Zel::GeometryChunk>& chunks)
{
    // Chunks with no slots pass; any slot a chunk has must hold no matrix.
    for (size_t c = 0; c < chunks.Size(); ++c) {
        for (size_t s = 0; s < chunks[c]->GetInfluenceMatrices().size(); ++s)
            EXPECT_EQ(chunks[c]->GetInfluenceMatrix(s), nullptr) << "definition chunk " << c << " slot " << s;
    }
}

// The arm quad loaded for a display that skins.
struct DisplaySkinned {
    MeshLoad load;
    explicit DisplaySkinned(const ImFile& file = KorvelTest::ArmQuad())
    {
        // Set before the load, which is then expected to choose hardware skinning.
        load.display.SetCapability(29, true);
        EXPECT_EQ(load.Load(file), MeshOk);
        EXPECT_TRUE(load.definition->UsesHardwareSkinning());
    }
};

// Two levels skinned alike: bones root and arm (arm's parent root), two weights per vertex, the
// first influence on vertices 0 and 1 and the second on 2 and 3; level 0 must be hardware-skinned.
struct LodLoad {
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    MeshResource resource;
    KorvelIndexedMeshLODDefinition definition;
    LodLoad()
    {
        KorvelTest::LmFile file;
        file.boneTable = {{"root", ""}, {"arm", "root"}};
        file.levels = {KorvelTest::QuadLevel(10), KorvelTest::QuadLevel(20)};
        for (auto& level : file.levels) {
            level.maxInfluences = 2;
            level.maxBones = 2;
            level.chunks[0].geometry.weightsPerVertex = 2;
            level.weights = {{{0, {{0, 1.0f}, {1, 1.0f}}}}, {{0, {{2, 1.0f}, {3, 1.0f}}}}};
        }
        display.SetCapability(29, true);
        resource.name = "assets/lok/lok.lm";
        const std::string bytes = KorvelTest::WriteLm(file);
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        EXPECT_EQ(definition.Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu), MeshOk);
        EXPECT_EQ(definition.CompleteLoad(nullptr), MeshOk);
        EXPECT_TRUE(definition.GetLevel(0).hardwareSkinning);
    }
};

}  // namespace

TEST(SkinMatrixSlotsTest, EveryPathPointsTheSlotsAtItsOwnBones)
{
    struct Path {
        const char* name;
        std::function<void()> check;
    };
    // Each path makes its own loads and instances inside its lambda, so nothing passes from one
    // path to the next.
    const Path paths[] = {
        {"indexed set-up",
         [] {
             DisplaySkinned mesh;
             KorvelDynamicIndexedMeshInstance instance(nullptr);
             instance.SetUp(nullptr, *mesh.load.definition);
             ExpectOwnSkins(instance, instance.GetChunks(), instance.GetChunkCount());
             ExpectNoSkins(mesh.load.definition->GetChunks());
         }},
        {"indexed copy, its original gone",
         [] {
             DisplaySkinned mesh;
             auto original = std::make_unique<KorvelDynamicIndexedMeshInstance>(nullptr);
             original->SetUp(nullptr, *mesh.load.definition);
             std::unique_ptr<KorvelIndexedMeshInstance> made(original->CreateInstance());
             // The original is destroyed before the copy is checked, so the copy's slots must
             // point at its own bones to pass.
             original.reset();
             auto& copy = dynamic_cast<KorvelDynamicIndexedMeshInstance&>(*made);
             ExpectOwnSkins(copy, copy.GetChunks(), copy.GetChunkCount());
             ExpectNoSkins(mesh.load.definition->GetChunks());
         }},
        {"progressive set-up and copy",
         [] {
             // The arm quad with a one-level progressive block, loaded for a display that skins.
             ImFile file = KorvelTest::ArmQuad();
             KorvelTest::PmBlock block;
             block.levels = {{}};
             file.tail = KorvelTest::WritePm(block);
             const std::string bytes = KorvelTest::WriteIm(file);
             MeshLoad load;
             load.display.SetCapability(29, true);
             KorvelProgressiveMeshDefinition definition;
             definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), load.resource.name);
             ASSERT_EQ(definition.Load(&load.display, &load.materials, &load.resource, load.resource.name, 0xFFFFFFFFu),
                       MeshOk);
             ASSERT_TRUE(definition.UsesHardwareSkinning());
             auto original = std::make_unique<KorvelDynamicProgressiveMeshInstance>(nullptr);
             original->SetUp(nullptr, definition);
             ExpectOwnSkins(*original, original->GetChunks(), original->GetChunkCount());
             std::unique_ptr<KorvelIndexedMeshInstance> made(original->CreateInstance());
             original.reset();
             auto& copy = dynamic_cast<KorvelDynamicProgressiveMeshInstance&>(*made);
             // The copy keeps the dynamic progressive type and the ID that type reports.
             EXPECT_EQ(copy.GetID(), 20);
             ExpectOwnSkins(copy, copy.GetChunks(), copy.GetChunkCount());
             ExpectNoSkins(definition.GetChunks());
         }},
        {"LOD set-up and copy, every level",
         [] {
             LodLoad lod;
             auto original = std::make_unique<KorvelDynamicIndexedMeshLODInstance>(nullptr);
             original->SetUp(nullptr, lod.definition);
             // Every LOD record of the original is checked before it is copied.
             for (uint32_t level = 0; level < original->CountLODs(); ++level)
                 ExpectOwnSkins(*original, original->GetRecord(level).chunks, original->GetRecord(level).chunks.Size());
             std::unique_ptr<KorvelIndexedMeshInstance> made(original->CreateInstance());
             original.reset();
             auto& copy = dynamic_cast<KorvelDynamicIndexedMeshLODInstance&>(*made);
             for (uint32_t level = 0; level < copy.CountLODs(); ++level) {
                 SCOPED_TRACE("level " + std::to_string(level));
                 ExpectOwnSkins(copy, copy.GetRecord(level).chunks, copy.GetRecord(level).chunks.Size());
                 ExpectNoSkins(lod.definition.GetLevel(level).chunks);
             }
             // The base part draws the current level's own chunks.
             ExpectOwnSkins(copy, copy.GetChunks(), copy.GetChunkCount());
         }},
        {"added and merged chunks of another mesh",
         [] {
             // Two loads of the same quad; the target takes the source's chunk once by adding it
             // and once by merging it into chunk 0, leaving two chunks.
             DisplaySkinned source, target;
             KorvelDynamicIndexedMeshInstance from(nullptr);
             from.SetUp(nullptr, *source.load.definition);
             PaletteInstance instance;
             instance.SetUp(nullptr, *target.load.definition);
             ASSERT_TRUE(instance.AddSkinnedChunk(from.GetChunk(0), from.GetMaterial(0), &from, 0));
             ASSERT_TRUE(instance.MergeSkinnedChunk(from.GetChunk(0), 0, &from, 0));
             ASSERT_EQ(instance.GetChunkCount(), 2u);
             // Both the added and the merged chunk must point at the target's bones, not the
             // source's.
             ExpectOwnSkins(instance, instance.GetChunks(), instance.GetChunkCount());
             // The source's chunk still draws with the source's bones.
             ExpectOwnSkins(from, from.GetChunks(), from.GetChunkCount());
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.check();
    }
}
