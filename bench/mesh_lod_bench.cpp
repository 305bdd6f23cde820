// Benchmark: LOD Save against fwrite, CreateInstance cost against the shared chunks' size, software UpdateSkin against a plain weighted-matrix loop, and a LOD text load's growth with its levels' bones.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "support/temp_folder.h"
#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/lm_writer.h"
#include "zel/display_capabilities.h"
#include "zel/file.h"
#include "zel/material_manager.h"

namespace {

// The run's own folder for every file the sections write or name.
std::string scratch;

// A grid of n x n vertices, one uv set and normals: 2 (n - 1)^2 triangles.
KorvelTest::ImGeometry Grid(int n, float offset)
{
    // Vertices go row by row, so vertex (x, y) has index y * n + x; with n = 255 that is 65,025
    // vertices and 2 * 254 * 254 = 129,032 triangles. The indices are uint16_t, so n must stay at
    // or below 256 for the largest index, n * n - 1, to fit.
    KorvelTest::ImGeometry g;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // The offset lifts the whole grid in z, so grids made with different offsets differ; x
            // = y = 0 with offset 3 gives z = 3. The uvs run from 0 to (n - 1) / n and never reach
            // 1.
            g.positions.push_back({float(x), float(y), offset + std::sin(float(x + y) * 0.1f)});
            g.normals.push_back({0, 0, 1});
            g.uvSets[0].push_back({float(x) / n, float(y) / n});
        }
    }
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            // a is the quad's corner, b the next one along x, c the one a row below and d the
            // diagonal one; for n = 255 at x = y = 0 they are 0, 1, 255 and 256. The quad is cut
            // into triangles a, b, d and a, d, c.
            uint16_t a = uint16_t(y * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    return g;
}

// A strip of k vertices (k - 2 triangles in a list).
KorvelTest::ImChunk Strip(int k)
{
    // Vertex i sits in column i / 2 and row i % 2, so 0 to 3 land at (0,0), (0,1), (1,0), (1,1).
    // Every three consecutive vertices make a triangle: k = 10 gives 8 triangles and 24 indices,
    // and k below 3 gives none. There are no normals, and every uv is zero.
    KorvelTest::ImChunk chunk;
    for (int i = 0; i < k; ++i)
        chunk.geometry.positions.push_back({float(i / 2), float(i % 2), 0});
    chunk.geometry.uvSets[0].assign(size_t(k), {0, 0});
    for (int i = 0; i + 2 < k; ++i)
        chunk.geometry.indices.insert(chunk.geometry.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    return chunk;
}

// Holds the display, material manager and resource that a definition's Load receives as pointers,
// so they are kept together for as long as the object lives.
struct Loaded {
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    MeshResource resource;

    // Loads file bytes into a definition as if read from name; false (said) when it fails.
    bool Load(KorvelIndexedMeshDefinition& definition, const std::string& bytes, const char* name)
    {
        // The name is stored in the resource first, so the file and Load both get the same string.
        resource.name = name;
        // The definition's own file is opened over a copy of the bytes under that name, and Load
        // then reads from that file.
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        if (definition.Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu) == MeshOk)
            return true;
        std::printf("%s did not load\n", name);
        return false;
    }
};

// The ratio is ours divided by the anchor, so anything above 1 means ours is slower; 0.30 s
// against 0.15 s prints 2.00.
void Ratio(const char* what, double ours, double anchor, const char* goal)
{
    std::printf("%-44s ours %9.4f s  anchor %9.4f s  ratio %7.2f  (goal %s)\n", what, ours, anchor, ours / anchor,
                goal);
}

void SaveSection()
{
    KorvelTest::LmFile file;
    KorvelTest::LmLevel level;
    level.distance = 0;
    for (int c = 0; c < 18; ++c) {
        KorvelTest::LmChunk chunk;
        // Each chunk gets the offset c, so the 18 grids lie at different heights.
        chunk.geometry = Grid(255, float(c));  // 65,025 vertices a chunk
        level.chunks.push_back(std::move(chunk));
    }
    file.levels.push_back(std::move(level));
    std::string source = KorvelTest::WriteLm(file);
    Loaded context;
    KorvelIndexedMeshLODDefinition definition;
    if (!context.Load(definition, source, (scratch + "/lod.lm").c_str()))
        return;
    std::string bytes;
    // The loaded definition is serialised so that the fwrite anchor writes exactly the bytes Save
    // has to produce.
    definition.Serialise(bytes);
    std::printf("LOD file: %.1f MB, 18 chunks x 65025 vertices, one uv set, normals\n", bytes.size() / 1e6);
    const std::string oursPath = scratch + "/ours.lm";
    const std::string peerPath = scratch + "/fwrite.lm";
    const char* ours = oursPath.c_str();
    const char* peer = peerPath.c_str();
    // Each timed run opens a new file, so the cost of opening is measured on both sides, just as
    // fopen is in the anchor.
    double save = bench::BestOf(
        [&] {
            Zel::File out;
            if (out.Open(ours, Zel::File::ModeWrite) != 0 || definition.Save(out) != MeshOk)
                std::printf("save failed\n");
        },
        7);
    double write = bench::BestOf(
        [&] {
            FILE* out = std::fopen(peer, "wb");
            if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
                std::printf("fwrite failed\n");
            // fclose is inside the timed lambda, so closing the file counts toward the anchor's
            // time.
            if (out)
                std::fclose(out);
        },
        7);
    Ratio("LOD Save vs fwrite of the same bytes", save, write, "<= 2");
    // The two output files are only removed after both timings are done, and each timed run writes
    // over the same path.
    std::remove(ours);
    std::remove(peer);
}

// There are 100 chunks of verticesPerChunk each, so 10 gives 1,000 vertices and 1000 gives
// 100,000. Each timed run makes and deletes 20,000 instances of the same original.
double CreateInstances(int verticesPerChunk)
{
    KorvelTest::ImFile file;
    for (int c = 0; c < 100; ++c)
        file.chunks.push_back(Strip(verticesPerChunk));
    std::string bytes = KorvelTest::WriteIm(file);
    Loaded context;
    KorvelIndexedMeshDefinition definition;
    context.Load(definition, bytes, (scratch + "/instance.im").c_str());
    KorvelIndexedMeshInstance original(nullptr);
    original.SetDefinition(definition);
    return bench::BestOf(
        [&] {
            for (int i = 0; i < 20000; ++i)
                delete original.CreateInstance();
        },
        5);
}

void InstanceSection()
{
    // The large case is passed as ours and the small one as the anchor. A ratio near 1 means the
    // cost does not grow with the chunks' size, while a cost proportional to it would give about
    // 100.
    double small = CreateInstances(10), large = CreateInstances(1000);
    Ratio("CreateInstance x 20000, 100k vs 1k vertices", large, small, "~1: shared chunks are not copied");
}

void SkinSection()
{
    // Each of the four bones weighs every vertex by 1 / 4, so the weights of each vertex add up to
    // 1. That makes 65,025 x 4 = 260,100 weights.
    constexpr int kBones = 4;
    KorvelTest::ImFile file;
    KorvelTest::ImChunk chunk;
    chunk.geometry = Grid(255, 0);
    chunk.geometry.weightsPerVertex = kBones;
    file.chunks.push_back(chunk);
    uint32_t vertices = uint32_t(chunk.geometry.positions.size());
    file.maxInfluences = kBones;
    file.maxBones = kBones;
    file.writeInfluences = true;
    for (int b = 0; b < kBones; ++b) {
        KorvelTest::ImInfluence bone;
        bone.name = "bone" + std::to_string(b);
        // Each bone's parent is the one before it, so the four bones form a chain with bone0 as
        // its root.
        bone.parent = b == 0 ? "" : "bone" + std::to_string(b - 1);
        bone.position[0] = 0.5f;
        std::vector<KorvelTest::ImWeight> weights;
        for (uint32_t v = 0; v < vertices; ++v)
            weights.push_back({v, 1.0f / kBones});
        bone.entries.push_back({0, weights});
        file.influences.push_back(bone);
    }
    std::string bytes = KorvelTest::WriteIm(file);
    Loaded context;
    KorvelIndexedMeshDefinition definition;
    if (!context.Load(definition, bytes, (scratch + "/skin.im").c_str()))
        return;
    KorvelDynamicIndexedMeshInstance instance(nullptr);
    instance.SetUp(nullptr, definition);
    // Each UpdateSkin call gets a frame number of its own, because frame goes up by one per call.
    uint32_t frame = 1;
    double ours = bench::BestOf(
        [&] {
            for (int i = 0; i < 20; ++i)
                instance.UpdateSkin(frame++);
        },
        5);
    // The anchor: the same weights and local points, matrices given, one
    // clear and one weighted sum per weight into a plain position array.
    std::vector<Zel::Matrix4> worlds(kBones);
    for (int b = 0; b < kBones; ++b) {
        float position[3] = {0.5f, 0, 0}, rest[4] = {0, 0, 0, 1};
        // A world matrix is the bone's local matrix times its parent's. The loop runs in bone
        // order, so the parent's matrix is always ready when it is used.
        worlds[size_t(b)] =
            Zel::Matrix4::FromRotationTranslation(rest, position) * (b == 0 ? Zel::Matrix4() : worlds[size_t(b - 1)]);
    }
    // The weights are read back from the loaded definition, so the anchor uses the same vertices,
    // weights and local points that the loader stored for chunk 0.
    std::vector<std::vector<InfluenceWeight>> weights;
    for (const InfluenceDefinition& bone : definition.GetInfluences())
        weights.push_back(bone.entries[0].weights);
    std::vector<float> positions(size_t(vertices) * 3);
    double anchor = bench::BestOf(
        [&] {
            for (int i = 0; i < 20; ++i) {
                // The positions are summed with +=, so they have to be cleared on every pass.
                std::fill(positions.begin(), positions.end(), 0.0f);
                for (size_t b = 0; b < weights.size(); ++b) {
                    for (const InfluenceWeight& w : weights[b]) {
                        float moved[3];
                        worlds[b].TransformPoint(w.extra, moved);
                        float* p = &positions[size_t(w.vertex) * 3];
                        p[0] += w.weight * moved[0];
                        p[1] += w.weight * moved[1];
                        p[2] += w.weight * moved[2];
                    }
                }
            }
        },
        5);
    Ratio("UpdateSkin x 20, 65k vertices x 4 bones", ours, anchor, "<= 2");
}

// Loads a LOD text description of two levels whose geometry configuration
// has a chain of the given number of bones; the best of three, in seconds.
double LoadChainedBones(int bones)
{
    // The mesh is a single triangle followed by a chain of bones: b0 is the root and each b(i)
    // names b(i - 1) as its parent.
    const std::string folder = scratch + "/bones";
    std::string mesh = "version 1.00\nchunk body {\n material body.m.onetex {}\n"
                       " vertex \"0 0 0\" { uv \"0 0\"; normal \"0 0 1\" }\n"
                       " vertex \"1 0 0\" { uv \"1 0\"; normal \"0 0 1\" }\n"
                       " vertex \"0 1 0\" { uv \"0 1\"; normal \"0 0 1\" }\n indices \"0 1 2\"\n}\n";
    mesh += "influence b0 { position \"0 0 0\" }\n";
    for (int b = 1; b < bones; ++b)
        mesh += "influence b" + std::to_string(b) + " { parent b" + std::to_string(b - 1) + " }\n";
    // Both levels, at distances 0 and 50, name the same mesh file, so its bone chain is loaded
    // once for each level.
    std::string text = "version 1.00\nmesh 0 { name chain.imtxt }\nmesh 50 { name chain.imtxt }\n";
    Zel::File::Md(folder.c_str());
    for (auto [name, bytes] : {std::pair{"/chain.imtxt", &mesh}, std::pair{"/chain.lm.txt", &text}}) {
        FILE* out = std::fopen((folder + name).c_str(), "wb");
        if (!out || std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size())
            std::printf("cannot write %s%s\n", folder.c_str(), name);
        if (out)
            std::fclose(out);
    }
    Loaded context;
    // LoadText reads the LOD description from disk under this name, so the files must already be
    // written.
    context.resource.name = folder + "/chain.lm.txt";
    return bench::BestOf(
        [&] {
            // A new definition is made on every run, so each run loads everything from scratch.
            KorvelIndexedMeshLODDefinition definition;
            if (definition.LoadText(&context.display, &context.materials, &context.resource, context.resource.name,
                                    0xFFFFFFFFu) != MeshOk)
                std::printf("the %d-bone description did not load\n", bones);
        },
        3);
}

void BonesSection()
{
    // 32000 / 4000 = 8, so a load that grows linearly prints about 8, while a quadratic one would
    // print about 64.
    double few = LoadChainedBones(4000), many = LoadChainedBones(32000);
    Ratio("LOD text load, 2 levels x 32k vs 4k bones", many, few, "~8: linear in the bones");
}

}  // namespace

// With an argument ("save", "instance", "skin" or "bones") only that section runs.
int main(int argc, char** argv)
{
    // With no argument every section runs, and an argument that matches no section runs none.
    auto wanted = [&](const char* section) { return argc < 2 || std::strcmp(argv[1], section) == 0; };
    KorvelTest::TempFolder folder("korvel-mesh-lod-bench", KorvelTest::SystemTempParent());
    // An empty root means the folder could not be made, and every section needs it for its files.
    if (folder.Root().empty()) {
        std::printf("cannot make a folder for the mesh files\n");
        return 1;
    }
    scratch = folder.Root();
    if (wanted("save"))
        SaveSection();
    if (wanted("instance"))
        InstanceSection();
    if (wanted("skin"))
        SkinSection();
    if (wanted("bones"))
        BonesSection();
    return 0;
}
