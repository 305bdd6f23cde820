// KorvelIndexedMeshLODDefinition: assembling the levels from the text description (".lm.txt") through the configuration parser.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/influence_mesh.h"
#include "zel/ascii.h"
#include "zel/config_data.h"
#include "zel/display_capabilities.h"
#include "zel/file.h"

namespace {

// Keys of the description are matched as written.
const Zel::ConfigData::Entry* Child(const Zel::ConfigData::Entry& entry, const char* key)
{
    // The first child whose key matches wins, so a repeated key later in the same entry is never
    // seen; null comes back when no child has the key.
    for (const Zel::ConfigData::Entry& child : entry.children) {
        if (child.key == key)
            return &child;
    }
    return nullptr;
}

// Only top-level entries are searched and the first match is returned. The repeating "mesh" key is
// instead collected entry by entry in LoadTextFrom.
const Zel::ConfigData::Entry* Root(const Zel::ConfigData& config, const char* key)
{
    for (const Zel::ConfigData::Entry& entry : config.Entries()) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// The fallback applies only when the key is absent. strtof reads the leading number of the value,
// so "2.5m" gives 2.5, and a value with no number at all gives 0 rather than the fallback.
float RootFloat(const Zel::ConfigData& config, const char* key, float fallback)
{
    const Zel::ConfigData::Entry* entry = Root(config, key);
    return entry ? std::strtof(entry->value.c_str(), nullptr) : fallback;
}

// Only digits and dots count, so "10", "10.5" and even "1.2.3" pass, while "-5", "1e3" or " 10" do
// not. An empty value is never a distance. This test alone tells numbered mesh entries from named
// ones.
bool IsDistance(const std::string& value)
{
    if (value.empty())
        return false;
    for (char c : value) {
        if (!Zel::AsciiIsDigit(c) && c != '.')
            return false;
    }
    return true;
}

// "true" and "yes" match in any letter case, "1" only exactly; anything else, such as "on" or
// "true " with a trailing space, is false.
bool IsTrue(const std::string& value)
{
    return Zel::AsciiEqualIgnoreCase(value, "true") || value == "1" || Zel::AsciiEqualIgnoreCase(value, "yes");
}

// The trailing separator is kept, so "a/b/c.lm.txt" gives "a/b/" and a file name can be appended
// directly. A path with no slash or backslash gives an empty folder, so the name resolves as
// written.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The suffix is compared ignoring case, so "x.IMTXT" matches. A path shorter than the extension is
// rejected before substr can be reached.
bool IsGeometryConfiguration(const std::string& path)
{
    constexpr std::string_view extension = ".imtxt";
    return path.size() >= extension.size() &&
           Zel::AsciiEqualIgnoreCase(std::string_view(path).substr(path.size() - extension.size()), extension);
}

// The squared length of the box diagonal is enough for comparing sizes without a square root. For
// example, low (0,0,0) and high (1,2,2) give 1+4+4 = 9.
float DiagonalSquared(const float* low, const float* high)
{
    float sum = 0;
    for (int k = 0; k < 3; ++k)
        sum += (high[k] - low[k]) * (high[k] - low[k]);
    return sum;
}

}  // namespace

int KorvelIndexedMeshLODDefinition::LoadText(const Zel::DisplayCapabilities* display, Zel::MaterialManager* materials,
                                             MeshResource* resource, const std::string& fileName,
                                             uint32_t defaultColour)
{
    Zel::File file;
    if (file.Open(fileName.c_str(), Zel::File::ModeRead) != 0)
        return MeshNoData;
    int64_t size = file.Size();
    // A negative size makes an empty string, and the check below then rejects it. A short read
    // also fails as MeshNoData.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size < 0 || file.Read(text.data(), size) != size)
        return MeshNoData;
    return LoadTextFrom(text, display, materials, resource, fileName, defaultColour);
}

int KorvelIndexedMeshLODDefinition::LoadTextFrom(const std::string& text, const Zel::DisplayCapabilities* display,
                                                 Zel::MaterialManager* materials, MeshResource* resource,
                                                 const std::string& fileName, uint32_t defaultColour)
{
    display_ = display;
    // With no display, skinning support is taken as false and the capability is not queried.
    displayCanSkin_ = display && display->GetCapability(29);
    Zel::ConfigParser parser;
    Zel::ConfigData config;
    std::string error;
    if (!parser.Parse(text, config, error))
        return MeshNoData;
    // The version times 100 is truncated and must be exactly 100. So 1.0 and 1.005 (100.5) pass,
    // while 1.01 (101) and 0.99 (99) give MeshBadVersion.
    if (std::trunc(parser.GetVersion() * 100) != 100.0)
        return MeshBadVersion;
    std::vector<const Zel::ConfigData::Entry*> meshes;
    for (const Zel::ConfigData::Entry& entry : config.Entries()) {
        if (entry.key == "mesh")
            meshes.push_back(&entry);
    }
    if (meshes.empty())
        return MeshBadFormat;
    levels_.reserve(meshes.size());
    namedLevels_.reserve(meshes.size());
    std::vector<std::string> loaded;
    size_t next = 0;
    // Numbered entries form the leading run of mesh entries, and their distances must rise
    // strictly. For example, 0, 10, 25 loads three levels, while 10 then 10 is MeshBadFormat. The
    // level is loaded before its distance is stored, so levels_ and switchDistances_ stay
    // index-aligned for these levels.
    for (; next < meshes.size() && IsDistance(meshes[next]->value); ++next) {
        float distance = std::strtof(meshes[next]->value.c_str(), nullptr);
        const Zel::ConfigData::Entry* name = Child(*meshes[next], "name");
        if (!name)
            return MeshBadFormat;
        bool first = next == 0;
        if (!first && !(distance > switchDistances_.back()))
            return MeshBadFormat;
        if (int result = AddLODLevel(display, materials, resource, name->value, defaultColour, first))
            return result;
        // loaded holds each level's mesh file name in load order, so its index equals the level's
        // index in levels_.
        loaded.push_back(name->value);
        switchDistances_.push_back(distance);
    }
    // At least one numbered entry is required, so a description whose first mesh entry is named
    // fails.
    if (switchDistances_.empty())
        return MeshBadFormat;
    for (; next < meshes.size(); ++next) {
        NamedLevel named;
        // Names are lowered before the duplicate check, so "Collision" and "collision" collide and
        // fail the load.
        named.name = Zel::AsciiLowerCopy(meshes[next]->value);
        // A numbered entry after a named one is out of order.
        if (IsDistance(named.name))
            return MeshBadFormat;
        for (const NamedLevel& earlier : namedLevels_) {
            if (earlier.name == named.name)
                return MeshBadFormat;
        }
        const Zel::ConfigData::Entry* animated = Child(*meshes[next], "animated");
        named.animated = animated && IsTrue(animated->value);
        const Zel::ConfigData::Entry* name = Child(*meshes[next], "name");
        if (!name)
            return MeshBadFormat;
        // A named entry whose mesh file was already loaded (names compared exactly) points at that
        // level without loading it again. Otherwise the file is loaded as a new level at the end.
        // For example, numbered files a and b plus named "collision" using c gives level 2.
        size_t index = 0;
        while (index < loaded.size() && loaded[index] != name->value)
            ++index;
        if (index == loaded.size()) {
            if (int result = AddLODLevel(display, materials, resource, name->value, defaultColour, false))
                return result;
            loaded.push_back(name->value);
        }
        named.level = static_cast<int32_t>(index);
        namedLevels_.push_back(named);
    }
    name_ = fileName;
    return ReadTextSettings(config);
}

int KorvelIndexedMeshLODDefinition::ReadTextSettings(const Zel::ConfigData& config)
{
    // Absent keys take their fallbacks: 0 for every value except the multiplier, which defaults to
    // 1.
    offset_ = RootFloat(config, "offset", 0);
    multiplier_ = RootFloat(config, "multiplier", 1.0f);
    animationCutOff_ = RootFloat(config, "animationCutOff", 0);
    renderCutOff_ = RootFloat(config, "renderCutOff", 0);
    attachmentCutOff_ = RootFloat(config, "attachmentCutOff", 0);
    calcPoint_ = 0;
    if (const Zel::ConfigData::Entry* point = Root(config, "calcPoint")) {
        std::string value = Zel::AsciiLowerCopy(point->value);
        // The value is compared in lower case: "near" gives 1, "far" gives 2, and any other value,
        // like an absent key, gives 0.
        calcPoint_ = value == "near" ? 1u : (value == "far" ? 2u : 0u);
    }
    levelCount_ = static_cast<uint32_t>(levels_.size());
    TakeLastNumberedLevel();
    ProcessCullAttachments();
    return MeshOk;
}

int KorvelIndexedMeshLODDefinition::AddLODLevel(const Zel::DisplayCapabilities* display,
                                                Zel::MaterialManager* materials, MeshResource* resource,
                                                const std::string& meshFile, uint32_t defaultColour, bool first)
{
    auto level = std::make_unique<KorvelIndexedMeshDefinition>(options_);
    // Later levels number their bone matrices by the table of the first.
    if (!first)
        level->SetBoneNameTable(&boneTableNames_);
    // A mesh file starting with '/' is used as is. Otherwise it resolves beside the resource's
    // name, or beside name_ when there is no resource. For example, base "m/tree.lm.txt" with
    // "lod0.mesh" gives "m/lod0.mesh".
    std::string base = resource ? resource->name : name_;
    std::string path = !meshFile.empty() && meshFile[0] == '/' ? meshFile : FolderOf(base) + meshFile;
    int result = MeshOk;
    // A geometry configuration parses on its own terms: its parser failure is
    // 1, where the description's own is 2, so a caller can tell which file broke.
    if (IsGeometryConfiguration(path)) {
        result = level->LoadConfig(display, materials, resource, path, defaultColour);
    } else {
        // Load runs only when the file opened; the first failing result is returned.
        result = level->OpenMeshFile(path);
        if (result == MeshOk)
            result = level->Load(display, materials, resource, path, defaultColour);
    }
    // On failure nothing has been stored yet, so levels_, childDefinitions_ and the bone data are
    // left as they were.
    if (result != MeshOk)
        return result;
    // The first level supplies placement, bounds, box, attachments and the skeleton copy. Each of
    // its influences is kept with its entries stripped, so influences_ lists bones only, and the
    // weights live per level in boneLevelWeights_.
    if (first) {
        memcpy(position_, level->GetPosition(), sizeof position_);
        memcpy(orientation_, level->GetOrientation(), sizeof orientation_);
        memcpy(boundsMin_, level->GetBoundsMin(), sizeof boundsMin_);
        memcpy(boundsMax_, level->GetBoundsMax(), sizeof boundsMax_);
        box_ = level->GetOrientedBox();
        attachments_ = level->GetAttachments();
        if (level->GetSkeleton())
            skeletonRoot_ = CopyBoneTree(*level->GetSkeleton());
        influences_.clear();
        boneTableNames_.clear();
        for (const InfluenceDefinition& influence : level->GetInfluences()) {
            InfluenceDefinition bone = influence;
            bone.entries.clear();
            influences_.push_back(std::move(bone));
            boneTableNames_.push_back(influence.name);
        }
        // Each bone starts with an empty per-level list; MergeLevelInfluences grows it level by
        // level.
        boneLevelWeights_.assign(influences_.size(), {});
    } else if (level->GetAttachments().size() != attachments_.size() ||
               level->GetInfluences().size() != influences_.size()) {
        // Later levels must match the first level's counts of attachments and influences. Only the
        // counts are compared, not the names.
        return MeshBadFormat;
    }
    MeshLODRecord record;
    record.chunkCount = static_cast<uint32_t>(level->GetChunkCount());
    record.vertexTotal = level->GetVertexTotal();
    record.faceTotal = level->GetFaceTotal();
    record.hardwareSkinning = level->UsesHardwareSkinning();
    record.chunks = level->GetChunks();
    record.materials = level->GetMaterials();
    // The kept bounds are replaced whole by the level whose box has the longer diagonal; no union
    // is taken. A larger level's box replaces an earlier one even if the earlier box reached
    // further on one axis.
    if (DiagonalSquared(level->GetBoundsMin(), level->GetBoundsMax()) > DiagonalSquared(boundsMin_, boundsMax_)) {
        memcpy(boundsMin_, level->GetBoundsMin(), sizeof boundsMin_);
        memcpy(boundsMax_, level->GetBoundsMax(), sizeof boundsMax_);
    }
    // This runs before the record is pushed, so levels_.size() inside the merge is this level's
    // index.
    if (!influences_.empty())
        MergeLevelInfluences(level->GetInfluences());
    for (int c = 0; c < level->GetChunkCount(); ++c)
        record.chunkBoneNames.push_back(level->GetChunkBoneName(c));
    RememberStoredNames(*level);
    // The record and its definition are pushed together, so their indices match.
    levels_.push_back(std::move(record));
    childDefinitions_.push_back(std::move(level));
    return MeshOk;
}

void KorvelIndexedMeshLODDefinition::MergeLevelInfluences(const std::vector<InfluenceDefinition>& levelInfluences)
{
    // The current record count is the index of the level being added, since AddLODLevel pushes its
    // record only after this call.
    size_t levelIndex = levels_.size();
    // A bone takes the first of the level's influences of its name.
    const auto firstOfName = FirstInfluenceOfEachName(levelInfluences);
    for (size_t b = 0; b < influences_.size(); ++b) {
        // Resizing to levelIndex + 1 leaves an empty weight list here for a bone the level does
        // not name.
        boneLevelWeights_[b].resize(levelIndex + 1);
        // A bone the level does not name gets an empty entry for it.
        auto found = firstOfName.find(influences_[b].name);
        if (found != firstOfName.end())
            boneLevelWeights_[b][levelIndex] = found->second->entries;
    }
}

void KorvelIndexedMeshLODDefinition::RememberStoredNames(const KorvelIndexedMeshDefinition& source)
{
    // The map is keyed by material pointer, so a material shared by two levels keeps the stored
    // name from the later level.
    for (int k = 0; k < static_cast<int>(source.GetMaterials().Size()); ++k)
        storedNames_[source.GetMaterial(k)] = source.GetStoredMaterialName(k);
}
