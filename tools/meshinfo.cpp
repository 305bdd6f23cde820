// meshinfo: loads a mesh file through the real definitions and prints its result code and contents, one fact a line.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mesh/indexed_mesh_definition.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/progressive_mesh_definition.h"
#include "zel/display_capabilities.h"
#include "zel/jirf.h"
#include "zel/material_manager.h"

namespace {

// Checks the sizes first so that the offset handed to compare cannot wrap below zero when the tail
// is longer than the text.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A binary mesh's first twelve bytes say whether it is one at all: looked at
// before the load reads the whole file into memory, which for 500 MB of
// something else took seconds and the memory. A file that cannot be opened
// here is left to the load to report.
int CheckHeader(const std::string& path, std::uint32_t type)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return MeshOk;
    // Up to twelve bytes are read, and only the count actually read is passed on. A shorter file
    // is judged on the bytes it has.
    std::uint8_t head[12];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // An empty file is no data at all, as the load says.
    if (got == 0)
        return MeshOk;
    // The header reader advances this offset as it reads. It starts at the first byte of the
    // buffer.
    std::size_t position = 0;
    Zel::JIRFHeader header;
    // A header that cannot be parsed, or whose type tag differs from the one asked for, is
    // reported as a bad format. Callers check both ".im" and ".pm" files against the "IDXM" tag.
    if (!Zel::JIRFReadHeader(head, got, position, header) || header.type != type)
        return MeshBadFormat;
    return MeshOk;
}

// The lines every kind prints; materials are given with the names they print under.
void PrintCommon(const KorvelIndexedMeshDefinition& definition, const std::vector<std::string>& materialNames)
{
    std::printf("chunks %d\n", definition.GetChunkCount());
    std::printf("vertices %u\n", definition.GetVertexTotal());
    std::printf("faces %u\n", definition.GetFaceTotal());
    std::printf("materials %zu\n", materialNames.size());
    for (size_t i = 0; i < materialNames.size(); ++i)
        std::printf("material %zu %s\n", i, materialNames[i].c_str());
    for (const TextureDefinition& texture : definition.GetMissingTextures())
        std::printf("missing-texture %s\n", texture.file.c_str());
    const std::vector<InfluenceDefinition>& influences = definition.GetInfluences();
    for (size_t i = 0; i < influences.size(); ++i)
        std::printf("influence %zu %s %s\n", i, influences[i].name.c_str(),
                    influences[i].parent.empty() ? "-" : influences[i].parent.c_str());
    for (const MeshAttachment& attachment : definition.GetAttachments())
        std::printf("attachment %s\n", attachment.name.c_str());
}

void PrintIndexed(const KorvelIndexedMeshDefinition& definition)
{
    // Names are taken by index from the stored material names, one for each entry in the material
    // list, in list order.
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(definition.GetMaterials().Size()); ++i)
        names.push_back(definition.GetStoredMaterialName(i));
    PrintCommon(definition, names);
}

void PrintLod(const KorvelIndexedMeshLODDefinition& definition)
{
    std::vector<std::string> names;
    // LOD meshes print the names their materials are written under, in the order CollectMaterials
    // returns them.
    for (const Zel::Material* material : definition.CollectMaterials())
        names.push_back(definition.GetWrittenMaterialName(material));
    PrintCommon(definition, names);
    std::printf("levels %zu\n", definition.GetLevelCount());
    const std::vector<float>& distances = definition.GetSwitchDistances();
    for (size_t i = 0; i < distances.size(); ++i)
        std::printf("distance %zu %.9g\n", i, static_cast<double>(distances[i]));
    for (const NamedLevel& named : definition.GetNamedLevels())
        std::printf("named-level %s %d\n", named.name.c_str(), named.level);
    for (const std::string& name : definition.GetCullAttachmentNames())
        std::printf("cull-attachment %s\n", name.c_str());
}

int LoadIndexed(const std::string& path, bool progressive)
{
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    Zel::FileTextureSource textures;
    MeshResource resource;
    resource.name = path;
    // The definition is owned through the base type, so the progressive kind, chosen by a ".pm"
    // ending, goes through the same load steps.
    std::unique_ptr<KorvelIndexedMeshDefinition> made;
    if (progressive)
        made = std::make_unique<KorvelProgressiveMeshDefinition>();
    else
        made = std::make_unique<KorvelIndexedMeshDefinition>();
    KorvelIndexedMeshDefinition& definition = *made;
    // Each step runs only while every earlier one returned MeshOk. The code of the first failing
    // step is the one printed.
    int result = CheckHeader(path, Zel::JIRFTag("IDXM"));
    if (result == MeshOk)
        result = definition.OpenMeshFile(path);
    if (result == MeshOk)
        result = definition.Load(&display, &materials, &resource, path, display.GetDefaultVertexColour());
    if (result == MeshOk) {
        definition.LoadTextures(&textures);
        result = definition.InitChunkBuffers();
    }
    // The result line is printed on success and failure alike. Contents follow only for MeshOk,
    // and a failure exits with 1.
    std::printf("result %d\n", result);
    if (result != MeshOk)
        return 1;
    PrintIndexed(definition);
    return 0;
}

int LoadLod(const std::string& path, bool text, const char* saveTo)
{
    Zel::DisplayCapabilities display;
    Zel::MaterialManager materials;
    Zel::FileTextureSource textures;
    MeshResource resource;
    resource.name = path;
    KorvelIndexedMeshLODDefinition definition;
    int result = MeshOk;
    // Text LOD files skip the binary header check and OpenMeshFile and are loaded by LoadText
    // alone.
    if (text) {
        result = definition.LoadText(&display, &materials, &resource, path, display.GetDefaultVertexColour());
    } else {
        result = CheckHeader(path, Zel::JIRFTag("LODM"));
        if (result == MeshOk)
            result = definition.OpenMeshFile(path);
        if (result == MeshOk)
            result = definition.Load(&display, &materials, &resource, path, display.GetDefaultVertexColour());
    }
    // CompleteLoad, which takes the texture source, runs after either the text or the binary load
    // path.
    if (result == MeshOk)
        result = definition.CompleteLoad(&textures);
    // Saving happens only after a complete load. A failed save still prints the result line, which
    // is MeshOk here, but then exits with 1 and prints no contents.
    if (result == MeshOk && saveTo) {
        int saved = definition.SaveToPath(saveTo);
        if (saved != MeshOk) {
            std::printf("result %d\n", result);
            std::fprintf(stderr, "meshinfo: could not write '%s' (result %d)\n", saveTo, saved);
            return 1;
        }
    }
    std::printf("result %d\n", result);
    if (result != MeshOk)
        return 1;
    PrintLod(definition);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Usage errors exit with 2, which keeps them apart from the 1 returned when a mesh fails to
    // load.
    if (argc < 2) {
        std::fprintf(stderr, "usage: meshinfo FILE [--save OUT]\n");
        return 2;
    }
    std::string path = argv[1];
    const char* saveTo = nullptr;
    if (argc >= 3) {
        // A third argument is accepted only as "--save" followed by exactly one output path, so
        // argc must then be 4.
        if (std::string(argv[2]) != "--save" || argc != 4) {
            std::fprintf(stderr, "usage: meshinfo FILE [--save OUT]\n");
            return 2;
        }
        saveTo = argv[3];
    }
    // Both endings are tested because "a.lm.txt" ends in ".txt", not ".lm".
    bool lod = EndsWith(path, ".lm") || EndsWith(path, ".lm.txt");
    if (saveTo && !lod) {
        std::fprintf(stderr, "meshinfo: --save writes LOD meshes only (\".lm\", \".lm.txt\")\n");
        return 2;
    }
    // The same ".pm" test picks the progressive definition inside LoadIndexed.
    if (EndsWith(path, ".im") || EndsWith(path, ".pm"))
        return LoadIndexed(path, EndsWith(path, ".pm"));
    if (lod)
        return LoadLod(path, EndsWith(path, ".lm.txt"), saveTo);
    std::fprintf(stderr,
                 "meshinfo: '%s' is not a mesh kind this build reads (\".im\", \".pm\", \".lm\", \".lm.txt\")\n",
                 path.c_str());
    return 2;
}
