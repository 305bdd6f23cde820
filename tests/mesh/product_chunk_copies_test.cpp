// Copies of product-material chunks through every instance path keep every vertex and their packed vertex type.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/im_writer.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/lm_writer.h"
#include "mesh/module_plugins.h"
#include "mesh/pm_writer.h"
#include "mesh/progressive_mesh_instance.h"
#include "zel/material_manager.h"
#include "zel/render_kernel.h"

using KorvelTest::ImFile;

namespace {

struct ProductMaterial {
    const char* type;
    bool separateNormals;  // asked for by software lighting
    uint32_t vertexType;
};

// The same type appears twice, once plain and once with separate normals, and the two rows expect
// different vertex type IDs, so both layouts go through every copy path.
const ProductMaterial kProductMaterials[] = {
    {"tbumptex", false, 99},       {"tbumpgloss", false, 99},    {"tbumpenv", false, 99},
    {"tonetexnoalpha", false, 18}, {"tonetexnoalpha", true, 19}, {"tmpfx", false, 19},
};

// A quad whose every vertex differs in every item Korvel's layouts keep.
KorvelTest::ImChunk ProductQuad(const std::string& material, float lift)
{
    KorvelTest::ImChunk chunk = KorvelTest::QuadChunk(material);
    KorvelTest::ImGeometry& g = chunk.geometry;
    g.flags2 = 1;  // tangents
    // Exactly one UV set, and normals and tangents emptied below, so the loop's push_back calls
    // leave one entry per vertex in each.
    g.uvSets.assign(1, {});
    g.normals.clear();
    g.tangents.clear();
    for (size_t v = 0; v < g.positions.size(); ++v) {
        // Every value depends on the vertex and the lift, so the two quads differ everywhere; for
        // lift 10 and vertex 2, f is 12, giving position {12.5, 24.25, 10}, UV {1.5, 0.25}, normal
        // {1.2, 0.2, 12.3} and tangent {12, -12, 0.75}.
        float f = static_cast<float>(v) + lift;
        g.positions[v] = {f + 0.5f, f * 2 + 0.25f, lift};
        g.uvSets[0].push_back({f * 0.125f, 1 - f * 0.0625f});
        g.normals.push_back({0.1f * f, 0.2f, 0.3f + f});
        g.tangents.push_back({f, -f, 0.75f});
    }
    return chunk;
}

// Each test row makes fresh Kernel objects, but the once flag is static, so module plugins are
// registered once per process however many are made.
struct Kernel {
    Zel::RenderKernel kernel{nullptr, 8.0f};
    MeshResource resource;
    Kernel()
    {
        static std::once_flag once;
        std::call_once(once, [] { RegisterModulePlugins(); });
    }
    // Names the resource, opens the bytes under that name, then loads with this kernel's display
    // and material manager; the status goes back for the caller to compare with MeshOk.
    int Load(KorvelIndexedMeshDefinition& definition, const std::string& bytes, const std::string& name)
    {
        resource.name = name;
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), name);
        return definition.Load(kernel.GetDisplay(), kernel.GetMaterialManager(), &resource, name, 0xFFFFFFFFu);
    }
};

// Default options unless the row asks for separate normals, which sets both software-lighting
// fields.
MeshOptions OptionsFor(const ProductMaterial& m)
{
    MeshOptions options;
    if (m.separateNormals) {
        options.softwareLighting = 1;
        options.softwareLightingPresent = 1;
    }
    return options;
}

// Every item a chunk of either side has, vertex by vertex, each read with its own stride.
void ExpectSameVertices(Zel::GeometryChunk& copy, uint32_t firstCopied, Zel::GeometryChunk& source, const char* path)
{
    // Type ID and vertex size are checked first; then vertex v of the source is matched with
    // vertex firstCopied + v of the copy, so with firstCopied 4, source vertex 1 is compared with
    // copy vertex 5.
    SCOPED_TRACE(path);
    EXPECT_EQ(copy.GetVertexTypeID(), source.GetVertexTypeID());
    EXPECT_EQ(copy.GetVertexSize(), source.GetVertexSize());
    // Asserted rather than expected, so the loop below never reads past the copy's vertices.
    ASSERT_GE(copy.GetVertexCount(), firstCopied + source.GetVertexCount());
    for (int item : {Zel::ItemPosition, Zel::ItemColour, Zel::ItemNormal, Zel::ItemTexCoord0, Zel::ItemTangent}) {
        Zel::VertexStream from = source.GetItem(item);
        Zel::VertexStream to = copy.GetItem(item);
        // An item present on one side only ends the check; the loop's `from` test then skips items
        // neither side has.
        ASSERT_EQ(bool(from), bool(to)) << "item " << item;
        for (uint32_t v = 0; from && v < source.GetVertexCount(); ++v) {
            // Each side is addressed with its own stride and only ItemSize bytes are compared, so
            // differing layouts still compare item contents alone.
            EXPECT_EQ(memcmp(to.data + size_t{firstCopied + v} * to.stride, from.data + size_t{v} * from.stride,
                             Zel::GeometryChunk::ItemSize(item)),
                      0)
                << "item " << item << " vertex " << v;
        }
    }
}

}  // namespace

TEST(ProductChunkCopiesTest, EveryCopyPathKeepsEveryVertexOfEveryProductMaterial)
{
    for (const ProductMaterial& m : kProductMaterials) {
        SCOPED_TRACE(std::string(m.type) + (m.separateNormals ? " with separate normals" : ""));
        Kernel k;
        const std::string name = std::string("body.m.") + m.type;
        ImFile file;
        // Lifts 0 and 10 make chunk 0 and chunk 1 differ, so a copy taken from the wrong chunk
        // fails the comparison.
        file.chunks = {ProductQuad(name, 0), ProductQuad(name, 10)};
        KorvelIndexedMeshDefinition definition(OptionsFor(m));
        ASSERT_EQ(k.Load(definition, KorvelTest::WriteIm(file), "assets/shed/shed.im"), MeshOk);
        Zel::GeometryChunk& first = *definition.GetChunk(0);
        Zel::GeometryChunk& second = *definition.GetChunk(1);
        // The load must choose the row's vertex type, or the copies below would be checked against
        // the wrong layout.
        ASSERT_EQ(first.GetVertexTypeID(), m.vertexType);

        KorvelIndexedMeshInstance instance(nullptr);
        instance.SetDefinition(definition);
        // The unique chunk must be a new object holding the definition chunk's vertices.
        instance.MakeChunkUnique(0);
        ASSERT_NE(instance.GetChunk(0), &first);
        ExpectSameVertices(*instance.GetChunk(0), 0, first, "MakeChunkUnique");

        // Marked unshared and mergeable before adding; the added chunk lands at index 2, after the
        // definition's two, and must be a copy rather than the same object.
        second.SetFlags(second.GetFlags() | ChunkFlagUnshared | ChunkFlagMergeable);
        ASSERT_TRUE(instance.AddChunk(&second, definition.GetMaterial(1)));
        ASSERT_NE(instance.GetChunk(2), &second);
        ExpectSameVertices(*instance.GetChunk(2), 0, second, "unshared AddChunk");

        Zel::GeometryChunk* target = instance.GetChunk(0);
        target->SetFlags(target->GetFlags() | ChunkFlagMergeable);
        // Merging keeps the first quad's vertices at 0 to 3 and appends the second's at 4 to 7.
        ASSERT_TRUE(instance.MergeChunk(&second, 0));
        ExpectSameVertices(*instance.GetChunk(0), 0, first, "MergeChunk, own vertices");
        ExpectSameVertices(*instance.GetChunk(0), 4, second, "MergeChunk, appended vertices");
        // The merged faces start at index 6, after the first quad's six indices, and must point at
        // the appended vertices.
        EXPECT_EQ(instance.GetChunk(0)->GetIndices()[6], 4);

        KorvelTest::PmBlock block;
        // One empty level is enough for the file to load as a progressive mesh with the same two
        // chunks.
        block.levels = {{}};
        ImFile progressive = file;
        progressive.tail = KorvelTest::WritePm(block);
        Kernel pk;
        KorvelProgressiveMeshDefinition pm(OptionsFor(m));
        ASSERT_EQ(pk.Load(pm, KorvelTest::WriteIm(progressive), "assets/shed/shed.pm"), MeshOk);
        KorvelProgressiveMeshInstance pmInstance(nullptr);
        pmInstance.Init(nullptr, pm);
        ExpectSameVertices(*pmInstance.GetChunk(1), 0, *pm.GetChunk(1), "progressive instance");
        std::unique_ptr<KorvelIndexedMeshInstance> pmCopy(pmInstance.CreateInstance());
        ExpectSameVertices(*pmCopy->GetChunk(1), 0, *pm.GetChunk(1), "progressive copy");

        // Skinned in software: one bone on every vertex of the first chunk.
        ImFile skinned = file;
        // Only the first chunk carries weights; a single bone named root gives all four of its
        // vertices weight 1.
        skinned.chunks[0].geometry.weightsPerVertex = 1;
        skinned.maxInfluences = skinned.maxBones = 1;
        skinned.writeInfluences = true;
        skinned.influences.resize(1);
        skinned.influences[0].name = "root";
        skinned.influences[0].entries = {{0, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}}};
        Kernel sk;
        KorvelIndexedMeshDefinition skinnedDefinition(OptionsFor(m));
        ASSERT_EQ(sk.Load(skinnedDefinition, KorvelTest::WriteIm(skinned), "assets/shed/skin.im"), MeshOk);
        // This load must not choose hardware skinning, so the dynamic instance below takes the
        // software path.
        ASSERT_FALSE(skinnedDefinition.UsesHardwareSkinning());
        KorvelDynamicIndexedMeshInstance skinnedInstance(nullptr);
        skinnedInstance.SetUp(nullptr, skinnedDefinition);
        ExpectSameVertices(*skinnedInstance.GetChunk(0), 0, *skinnedDefinition.GetChunk(0), "software-skinned");
        std::unique_ptr<KorvelIndexedMeshInstance> skinnedCopy(skinnedInstance.CreateInstance());
        // The copy is checked on chunk 1, the unweighted quad, while chunk 0 was checked on the
        // instance itself.
        ExpectSameVertices(*skinnedCopy->GetChunk(1), 0, *skinnedDefinition.GetChunk(1), "software-skinned copy");

        // A LOD whose levels are skinned in software.
        KorvelTest::LmFile lm;
        lm.materials[0].name = name;
        lm.boneTable = {{"root", ""}};
        KorvelTest::LmLevel level;
        level.distance = 10;
        KorvelTest::LmChunk lodChunk;
        lodChunk.geometry = ProductQuad(name, 3).geometry;
        level.chunks.push_back(lodChunk);
        level.chunks[0].geometry.weightsPerVertex = 1;
        level.weights = {{{0, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}}}};
        lm.levels = {level};
        Kernel lk;
        KorvelIndexedMeshLODDefinition lod(OptionsFor(m));
        const std::string lmBytes = KorvelTest::WriteLm(lm);
        lk.resource.name = "assets/lok/lok.lm";
        // The steps of Kernel::Load done by hand for the LOD definition, then CompleteLoad, which
        // must also succeed before the instance is set up.
        lod.GetFile().Open(std::vector<uint8_t>(lmBytes.begin(), lmBytes.end()), lk.resource.name);
        ASSERT_EQ(lod.Load(lk.kernel.GetDisplay(), lk.kernel.GetMaterialManager(), &lk.resource, lk.resource.name,
                           0xFFFFFFFFu),
                  MeshOk);
        ASSERT_EQ(lod.CompleteLoad(nullptr), MeshOk);
        KorvelDynamicIndexedMeshLODInstance lodInstance(nullptr);
        lodInstance.SetUp(nullptr, lod);
        // The level-0 record must hold its own chunk, not the definition's, before its vertices
        // are compared.
        ASSERT_NE(lodInstance.GetRecord(0).chunks[0], lod.GetLevel(0).chunks[0]);
        ExpectSameVertices(*lodInstance.GetRecord(0).chunks[0], 0, *lod.GetLevel(0).chunks[0], "LOD software level");
    }
}
