// Benchmark: mesh loading, the axis box tree and KD welding, each against a plain peer measured in the same run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "best_of.h"
#include "support/temp_folder.h"
#include "mesh/geometry_chunk_copies.h"
#include "mesh/im_writer.h"
#include "mesh/influence_mesh.h"
#include "mesh/indexed_mesh_definition.h"
#include "mesh/kv_axis_box_tree.h"
#include "mesh/kv_map_kd_tree.h"
#include "mesh/product_geometry_chunks.h"
#include "mesh/triangle_tests.h"
#include "zel/display_capabilities.h"
#include "zel/material_manager.h"

namespace {

// A grid of side n x n vertices in one chunk: 2 (n - 1)^2 triangles.
KorvelTest::ImChunk GridChunk(int n, float offset)
{
    // Every chunk gets the same material name and two uv sets; offset lifts z so the chunks of one
    // file differ, and the sine adds bumps. For n = 3 there are 9 vertices and 4 cells, giving 8
    // triangles, as 2 (n - 1)^2 says.
    KorvelTest::ImChunk chunk;
    chunk.material.name = "body.m.onetex";
    KorvelTest::ImGeometry& g = chunk.geometry;
    g.version = 150;  // the versions with several uv sets
    g.uvSets.assign(2, {});
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            g.positions.push_back({float(x), float(y), offset + std::sin(float(x + y) * 0.1f)});
            g.normals.push_back({0, 0, 1});
            g.uvSets[0].push_back({float(x) / n, float(y) / n});
            g.uvSets[1].push_back({float(y) / n, float(x) / n});
        }
    }
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            // a is the cell's corner, b the one to its right, c the one a row up and d the
            // diagonal; each cell becomes the triangles a b d and a d c. Indices are 16-bit, so y
            // * n + x must stay below 65,536, which holds for n up to 256.
            uint16_t a = uint16_t(y * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    return chunk;
}

std::string WriteMeshFile(int chunks, const std::string& path)
{
    KorvelTest::ImFile file;
    for (int c = 0; c < chunks; ++c)
        file.chunks.push_back(GridChunk(255, float(c)));  // 65,025 vertices a chunk
    std::string bytes = KorvelTest::WriteIm(file);
    // The bytes are returned as well as written, so the caller can report the file's size.
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
}

double LoadIm(const std::string& path)
{
    // Each of the 3 runs builds a fresh display, material manager, resource and definition, so
    // nothing loaded in one run is reused by the next; a failed load is printed but still timed.
    return bench::BestOf(
        [&] {
            Zel::DisplayCapabilities display;
            Zel::MaterialManager materials;
            MeshResource resource;
            resource.name = path;
            KorvelIndexedMeshDefinition definition;
            definition.OpenMeshFile(path);
            if (definition.Load(&display, &materials, &resource, path, 0xFFFFFFFFu) != MeshOk)
                std::printf("load failed\n");
        },
        3);
}

// The anchor: read the file whole, then one memcpy per array of every chunk
// into freshly allocated arrays, as any loader must fill its own.
double ReadAndCopy(const std::string& path, int chunks, size_t vertices, size_t indices)
{
    return bench::BestOf(
        [&] {
            FILE* in = std::fopen(path.c_str(), "rb");
            std::fseek(in, 0, SEEK_END);
            size_t size = size_t(std::ftell(in));
            std::fseek(in, 0, SEEK_SET);
            std::unique_ptr<char[]> data(new char[size]);
            if (std::fread(data.get(), 1, size, in) != size)
                std::printf("short read\n");
            std::fclose(in);
            // Per chunk the four copies are vertices x 28, indices x 2, vertices x 12 and vertices
            // x 4 bytes; for 65,025 vertices and 387,096 indices that is 1,820,700 + 774,192 +
            // 780,300 + 260,100 = 3,635,292 bytes.
            size_t recordBytes = vertices * (12 + 16);
            // The offsets skip fixed byte counts and the copied bytes are never checked; only the
            // amount of copying is timed.
            size_t at = 100;
            std::vector<std::unique_ptr<char[]>> arrays;
            for (int c = 0; c < chunks; ++c) {
                for (size_t bytes : {recordBytes, indices * 2, vertices * 12, vertices * 4}) {
                    arrays.emplace_back(new char[bytes]);
                    memcpy(arrays.back().get(), data.get() + at, bytes);
                    at += bytes;
                }
                at += 200;
            }
        },
        3);
}

// Triangles are stored back to back, and ids split them into groups of 21,845, so three times the
// place in a group stays within 65,535.
struct Soup : KVAxisBoxTreeExternalGeometry {
    std::vector<float> positions;  // 9 floats a triangle
    void GetTriangle(int32_t id, float corners[3][3]) const override
    {
        // The id is read with its group in the upper 16 bits and three times the triangle's place
        // in the lower: id (2 << 16) | 18,930 gives t = 2 x 21,845 + 6,310 = 50,000.
        size_t t = size_t(id >> 16) * 21845 + size_t(id & 0xFFFF) / 3;
        memcpy(corners, &positions[t * 9], 36);
    }
    static int32_t Id(size_t t) { return KVAxisBoxTree::MakeId(int(t / 21845), uint32_t(t % 21845) * 3); }
};

// A bumpy surface of about n triangles; neighbours share corners, so welding has work.
Soup Surface(size_t n)
{
    // side is chosen so that side x side cells give at least n triangles: for n = 100,000,
    // sqrt(50,000) = 223.6 gives side 224 and room for 100,352.
    Soup soup;
    int side = int(std::sqrt(double(n) / 2)) + 1;
    // Both loops stop once n triangles exist, but the test comes before each cell's two triangles,
    // so one extra can slip in; the resize below trims it.
    for (int y = 0; y < side && soup.positions.size() / 9 < n; ++y) {
        for (int x = 0; x < side && soup.positions.size() / 9 < n; ++x) {
            // Heights stay within plus or minus 10.
            auto h = [](int i, int j) { return std::sin(i * 0.05f) * std::cos(j * 0.07f) * 10; };
            float a[3] = {float(x), float(y), h(x, y)}, b[3] = {float(x + 1), float(y), h(x + 1, y)},
                  c[3] = {float(x), float(y + 1), h(x, y + 1)}, d[3] = {float(x + 1), float(y + 1), h(x + 1, y + 1)};
            for (const float* p : {a, b, d, a, d, c})
                soup.positions.insert(soup.positions.end(), p, p + 3);
        }
    }
    soup.positions.resize(std::min(soup.positions.size(), n * 9));
    return soup;
}

double BuildTree(const Soup& soup, KVAxisBoxTree& tree)
{
    // The tree is taken by reference, so the caller keeps the last build for the segment queries.
    return bench::BestOf(
        [&] {
            tree.BeginBuild(&soup);
            for (size_t t = 0; t * 9 < soup.positions.size(); ++t)
                tree.AddTriangle(&soup.positions[t * 9], &soup.positions[t * 9 + 3], &soup.positions[t * 9 + 6],
                                 Soup::Id(t));
            tree.Build();
        },
        2);
}

double SortByCentroid(const Soup& soup)
{
    return bench::BestOf(
        [&] {
            // The anchor keys each triangle on the mean x of its three corners only, then sorts
            // those pairs.
            size_t n = soup.positions.size() / 9;
            std::vector<std::pair<float, uint32_t>> keys(n);
            for (size_t t = 0; t < n; ++t)
                keys[t] = {(soup.positions[t * 9] + soup.positions[t * 9 + 3] + soup.positions[t * 9 + 6]) / 3,
                           uint32_t(t)};
            std::sort(keys.begin(), keys.end());
        },
        2);
}

void Ratio(const char* what, double ours, double anchor, const char* goal)
{
    std::printf("%-44s ours %9.4f s  anchor %9.4f s  ratio %7.2f  (goal %s)\n", what, ours, anchor, ours / anchor,
                goal);
}

// A copy of a 100k-vertex packed chunk (32-byte vertices, two triangles a
// vertex) through the instances' copy, against allocating and copying the
// same bytes.
void ChunkCopy()
{
    constexpr uint32_t vertices = 100000, faces = 2 * vertices;
    // 100,000 vertices of 32 bytes and 600,000 indices make 3,200,000 vertex bytes and 1,200,000
    // index bytes; each position is written at the start of its 32-byte record.
    Zel::PackedGeometryChunk chunk(Zel::PackedVertexPNT(), false, vertices, faces, 3 * faces, 0, 4);
    for (uint32_t v = 0; v < vertices; ++v) {
        float p[3] = {float(v), float(v % 7), 1};
        std::memcpy(chunk.GetItem(Zel::ItemPosition).data + size_t{v} * 32, p, sizeof p);
    }
    for (uint32_t k = 0; k < 3 * faces; ++k)
        chunk.GetIndices()[k] = uint16_t(k % vertices);
    constexpr int copies = 50;
    const size_t vertexBytes = size_t{vertices} * 32, indexBytes = size_t{3} * faces * 2;
    const auto copied = [&] {
        for (int i = 0; i < copies; ++i)
            CopyGeometryChunk(chunk)->ReleaseReference();
    };
    const auto plain = [&] {
        for (int i = 0; i < copies; ++i) {
            std::unique_ptr<uint8_t[]> a(new uint8_t[vertexBytes]), b(new uint8_t[indexBytes]);
            std::memcpy(a.get(), chunk.GetVertexArray(), vertexBytes);
            std::memcpy(b.get(), chunk.GetIndices(), indexBytes);
            // The empty asm with a memory clobber keeps the compiler from dropping the two copies
            // as unused.
            asm volatile("" : : "r"(a.get()), "r"(b.get()) : "memory");
        }
    };
    // In turns, each keeping its least processor time (see DisplaySkin).
    double ours = 1e9, anchor = 1e9;
    // Seven rounds alternate the two sides, and each keeps its least thread processor time.
    for (int round = 0; round < 7; ++round) {
        ours = std::min(ours, bench::ThreadCpuSeconds(copied));
        anchor = std::min(anchor, bench::ThreadCpuSeconds(plain));
    }
    Ratio("copy of a 100k-vertex packed chunk vs memcpy", ours, anchor, "<= 2");
}

// The display skin of 100 bones (a binary tree) against a plain loop over
// the same bones in parent-first order: local x parent world, then inverse
// bind x world.
void DisplaySkin()
{
    // Bone b's parent is bone (b - 1) / 2, so bone 5 hangs from bone 2. Nodes are added in the
    // same order as the definitions, so nodes[b] and definition b share a name.
    constexpr int bones = 100;
    std::vector<InfluenceDefinition> definition(bones);
    auto root = std::make_unique<Zel::ParticleBone>();
    std::vector<Zel::ParticleBone*> nodes{root.get()};
    for (int b = 0; b < bones; ++b) {
        definition[size_t(b)].name = "b" + std::to_string(b);
        definition[size_t(b)].parent = b ? "b" + std::to_string((b - 1) / 2) : "";
        definition[size_t(b)].position[0] = 0.5f;
        if (b) {
            // Each child sits 0.5 along x and turns about z with the quaternion (0, 0, 0.1,
            // sqrt(0.99)), which has unit length because 0.01 + 0.99 = 1; the root keeps its
            // defaults.
            nodes.push_back(nodes[size_t((b - 1) / 2)]->Add(std::make_unique<Zel::ParticleBone>()));
            nodes.back()->position[0] = 0.5f;
            nodes.back()->orientation[2] = 0.1f;
            nodes.back()->orientation[3] = std::sqrt(1 - 0.01f);
        }
        nodes.back()->name = definition[size_t(b)].name;
    }
    KorvelInfluenceMesh mesh;
    mesh.BuildFromDefinition(definition, true);
    mesh.AttachSkeleton(root.get());
    RefArrayRef<Zel::GeometryChunk> none;
    constexpr int frames = 20000;
    std::vector<Zel::Matrix4> world(bones), skin(bones), inverseBind(bones);
    for (int b = 0; b < bones; ++b)
        inverseBind[size_t(b)] = mesh.GetBones()[size_t(b)].inverseBind;
    const auto skinned = [&] {
        for (int f = 0; f < frames; ++f)
            mesh.UpdateSkin(0, none, 0, 0);
    };
    const auto plain = [&] {
        for (int f = 0; f < frames; ++f) {
            for (int b = 0; b < bones; ++b) {
                Zel::Matrix4 local =
                    Zel::Matrix4::FromRotationTranslation(nodes[size_t(b)]->orientation, nodes[size_t(b)]->position);
                // (b - 1) / 2 is always below b, so the parent's world matrix has already been
                // computed this frame.
                world[size_t(b)] = b ? local * world[size_t((b - 1) / 2)] : local;
                skin[size_t(b)] = inverseBind[size_t(b)] * world[size_t(b)];
            }
            asm volatile("" : : "r"(skin.data()) : "memory");
        }
    };
    // In turns, each keeping its least processor time: on a busy machine a
    // run's wall time is mostly other processes'.
    double ours = 1e9, anchor = 1e9;
    for (int round = 0; round < 7; ++round) {
        ours = std::min(ours, bench::ThreadCpuSeconds(skinned));
        anchor = std::min(anchor, bench::ThreadCpuSeconds(plain));
    }
    Ratio("display UpdateSkin, 100 bones vs plain loop", ours, anchor, "<= 1.5");
}

}  // namespace

// With an argument ("load", "tree", "weld", "copy" or "skin") only that section runs.
int main(int argc, char** argv)
{
    // With no argument every section runs.
    auto wanted = [&](const char* section) { return argc < 2 || std::strcmp(argv[1], section) == 0; };
    if (wanted("copy"))
        ChunkCopy();
    if (wanted("skin"))
        DisplaySkin();
    if (wanted("load")) {
        KorvelTest::TempFolder scratch("korvel-mesh-bench", KorvelTest::SystemTempParent());
        // An empty root means the folder could not be made.
        if (scratch.Root().empty()) {
            std::printf("cannot make a folder for the mesh files\n");
            return 1;
        }
        std::string path = scratch / "mesh.im";
        std::string half = scratch / "half.im";
        // Three files of 16, 8 and 4 chunks; only the 16-chunk file's size is printed.
        std::string bytes = WriteMeshFile(16, path);
        std::string quarter = scratch / "quarter.im";
        WriteMeshFile(8, half);
        WriteMeshFile(4, quarter);
        // These counts match GridChunk(255): 65,025 vertices and 254 x 254 x 6 = 387,096 indices a
        // chunk.
        size_t vertices = 255 * 255, indices = 254 * 254 * 6;
        std::printf("mesh file: %.1f MB, 16 chunks x %zu vertices, 2 uv sets, normals, colours\n", bytes.size() / 1e6,
                    vertices);
        double load = LoadIm(path), anchor = ReadAndCopy(path, 16, vertices, indices);
        Ratio(".im load vs read + memcpy per array", load, anchor, "<= 3.3");
        // 4 and 8 chunks: both below the allocator's mmap threshold, so the ratio is the loader's own.
        std::printf("%-44s %.2f (linear: 2.00)\n", ".im load, 8 vs 4 chunks", LoadIm(half) / LoadIm(quarter));
    }

    for (size_t n : {size_t(100000), size_t(1000000)}) {
        // This breaks out at once when the tree section is not wanted, so neither size is built.
        if (!wanted("tree"))
            break;
        Soup soup = Surface(n);
        KVAxisBoxTree tree;
        double build = BuildTree(soup, tree);
        char label[80];
        std::snprintf(label, sizeof label, "tree build %zu triangles vs std::sort", n);
        Ratio(label, build, SortByCentroid(soup), "<= 5");
        if (n == 1000000) {
            Soup halfSoup = Surface(n / 2);
            KVAxisBoxTree halfTree;
            // An n log n build predicts 2 x ln(1,000,000) / ln(500,000) = 2 x 13.82 / 13.12, which
            // is about 2.1.
            std::printf("%-44s %.2f (n log n: ~2.1)\n", "tree build, 1M vs 500k",
                        build / BuildTree(halfSoup, halfTree));
            // Each segment runs from z = 30 down to z = -30 at random x and y in [0, 700), so it
            // crosses the whole height range of the surface, which is about 708 cells on a side at
            // 1M triangles.
            std::mt19937 random(5);
            std::uniform_real_distribution<float> where(0, 700);
            std::vector<std::array<float, 6>> segments(2000);
            for (auto& s : segments)
                s = {where(random), where(random), 30, where(random), where(random), -30};
            double queries = bench::BestOf(
                                 [&] {
                                     KVAxisBoxTreeHit hit;
                                     for (const auto& s : segments)
                                         tree.IntersectSegment(hit, &s[3], &s[0]);
                                 },
                                 3) /
                             double(segments.size());
            double brute =
                bench::BestOf(
                    [&] {
                        // Brute force tests only the first 3 segments against every triangle and
                        // divides by 3, giving a time per query to set against the tree's
                        // per-segment time.
                        for (int q = 0; q < 3; ++q) {
                            const auto& s = segments[size_t(q)];
                            float direction[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
                            float best = std::numeric_limits<float>::max();
                            for (size_t t = 0; t * 9 < soup.positions.size(); ++t)
                                IntersectRayTriangle(&soup.positions[t * 9], &soup.positions[t * 9 + 3],
                                                     &soup.positions[t * 9 + 6], &s[0], direction, true, best);
                        }
                    },
                    2) /
                3.0;
            std::printf("%-44s ours %9.2f us  brute %9.2f us  speed-up %8.0fx  (goal >= 100)\n",
                        "segment query at 1M triangles", queries * 1e6, brute * 1e6, brute / queries);
        }
    }

    if (!wanted("weld"))
        return 0;
    // x and y take integers 0 to 300 and z takes 0 to 6, which allows only 301 x 301 x 7 = 634,207
    // positions, so the 1M points repeat often and welding merges many of them.
    std::mt19937 random(9);
    std::uniform_int_distribution<int> grid(0, 300);
    std::vector<std::array<float, 3>> points(1000000);
    for (auto& p : points)
        p = {float(grid(random)), float(grid(random)), float(grid(random) % 7)};
    auto weldOurs = [&](size_t count) {
        return bench::BestOf(
            [&] {
                KVMapKDTree<int, float, 3, 4000> tree;
                std::vector<int> found;
                int next = 0;
                for (size_t i = 0; i < count; ++i) {
                    // When no exact match is found the point is new and gets the next index; a
                    // repeated point is only looked up.
                    if (tree.FindExact(points[i].data(), found) == 0)
                        tree.Insert(points[i].data(), next++);
                }
            },
            2);
    };
    auto weldMap = [&](size_t count) {
        return bench::BestOf(
            [&] {
                // The key is the three floats' bit patterns, copied by memcpy; the coordinates are
                // small non-negative integers, so equal points always have equal keys.
                struct Hash {
                    size_t operator()(const std::array<uint32_t, 3>& k) const
                    {
                        return (size_t(k[0]) * 73856093u) ^ (size_t(k[1]) * 19349663u) ^ (size_t(k[2]) * 83492791u);
                    }
                };
                std::unordered_map<std::array<uint32_t, 3>, int, Hash> map;
                int next = 0;
                for (size_t i = 0; i < count; ++i) {
                    std::array<uint32_t, 3> key;
                    memcpy(key.data(), points[i].data(), 12);
                    map.emplace(key, next++);
                }
            },
            2);
    };
    double weld = weldOurs(points.size());
    Ratio("KD weld 1M points vs unordered_map", weld, weldMap(points.size()), "<= 2");
    // The half run welds the first 500,000 of the same points, so the ratio compares one point set
    // with its own first half.
    std::printf("%-44s %.2f (n log n: ~2.1)\n", "KD weld, 1M vs 500k", weld / weldOurs(points.size() / 2));
    return 0;
}
