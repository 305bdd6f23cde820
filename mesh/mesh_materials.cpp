// KorvelIndexedMeshDefinition: "MATL" records, materials through the material manager with fallbacks, and texture loading.
#include <cstring>

#include "mesh/indexed_mesh_definition.h"
#include "mesh/path_file_name.h"
#include "zel/jirf.h"
#include "zel/material_manager.h"
#include "zel/mesh_file_support.h"

namespace {

// Returns the part before the last slash or backslash: "meshes/crate.msh" gives "meshes", and a
// bare name gives an empty text.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void ReadColour(Zel::MemoryFile& file, float colour[4])
{
    for (int k = 0; k < 3; ++k)
        file.Read(colour[k]);
}

}  // namespace

// The texture's file name goes under the folder of the resource's name. Without a resource, or
// when that name has no folder, the file name is used alone.
std::string ResolveTexturePath(const std::string& name, const MeshResource* resource)
{
    std::string folder = resource ? FolderOf(resource->name) : std::string();
    std::string file = PathFileName(name);
    return folder.empty() ? file : folder + "/" + file;
}

// Joins owner, resource folder and stored name with '*': an empty owner, resource
// "meshes/crate.msh" and stored name "wood" give "*meshes*wood".
std::string DecorateMaterialName(const std::string& stored, const MeshResource* resource)
{
    std::string owner = resource ? resource->owner : std::string();
    std::string folder = resource ? FolderOf(resource->name) : std::string();
    return owner + "*" + folder + "*" + stored;
}

// Reads one "MATL" chunk at the current file position and accepts only versions 102 and 103. Each
// count read is checked against the bytes left before the chunk's end before its loop runs.
int KorvelIndexedMeshDefinition::ReadMaterial(Zel::MaterialManager* materials, MeshResource* resource, int i)
{
    Zel::JIRFChunkHead head =
        Zel::JIRFReadChunkHead(file_.Data(), file_.Size(), file_.PositionRef(), Zel::JIRFTag("MATL"));
    if (!head.tagRead || head.tag != Zel::JIRFTag("MATL"))
        return MeshBadFormat;
    if (head.version != 102 && head.version != 103)
        return MeshBadVersion;
    int64_t end = head.End();
    MaterialRecord record;
    Zel::MeshFileSupport::ReadPaddedString(file_, end, record.storedName);
    record.name = DecorateMaterialName(record.storedName, resource);
    uint32_t properties = 0;
    file_.Read(properties);
    // Two padded strings take at least eight bytes.
    if (uint64_t{properties} * 8 > LeftBefore(end))
        return MeshBadFormat;
    for (uint32_t p = 0; p < properties; ++p) {
        std::string name, value;
        Zel::MeshFileSupport::ReadPaddedString(file_, end, name);
        Zel::MeshFileSupport::ReadPaddedString(file_, end, value);
        record.properties.emplace_back(std::move(name), std::move(value));
    }
    uint32_t flag = 0;
    file_.Read(flag);
    record.flag = flag != 0;
    file_.Read(record.opacity);
    ReadColour(file_, record.colours.ambient);
    ReadColour(file_, record.colours.diffuse);
    ReadColour(file_, record.colours.specular);
    ReadColour(file_, record.colours.emissive);
    file_.Read(record.colours.power);
    // Writers double the emissive colour.
    for (float& component : record.colours.emissive)
        component *= 0.5f;
    // Version 102 has its specular colour cleared and its power set to 10. In 103 the power is
    // raised to at least 10, so 4 becomes 10 and 32 stays.
    if (head.version == 102) {
        for (float& component : record.colours.specular)
            component = 0.0f;
        record.colours.power = 10.0f;
    } else if (record.colours.power < 10.0f) {
        record.colours.power = 10.0f;
    }
    uint32_t textures = 0;
    file_.Read(textures);
    // Slot, padded name and value: twelve bytes at least.
    if (uint64_t{textures} * 12 > LeftBefore(end))
        return MeshBadFormat;
    for (uint32_t t = 0; t < textures; ++t) {
        TextureDefinition texture;
        std::string file;
        file_.Read(texture.slot);
        Zel::MeshFileSupport::ReadPaddedString(file_, end, file);
        file_.Read(texture.value);
        texture.file = ResolveTexturePath(file, resource);
        record.textures.push_back(std::move(texture));
    }
    return CreateMaterialFromRecord(materials, resource, i, record);
}

// Requests record.name from the manager. On failure the name goes into the resource's missing
// list, and only if the resource allows fallbacks is the fallback type requested for the same base
// name and given the original request name. NotFound maps to MeshMaterialNotFound and any other
// failure to MeshMaterialFailed.
int KorvelIndexedMeshDefinition::CreateMaterialFromRecord(Zel::MaterialManager* materials, MeshResource* resource,
                                                          int i, MaterialRecord& record)
{
    Zel::Material* material = nullptr;
    if (materials) {
        int code = materials->Request(record.name, material);
        if (code != Zel::MaterialManager::RequestOk) {
            if (resource)
                resource->missingMaterialNames.push_back(record.name);
            if (!resource || !resource->allowFallbackMaterials)
                return code == Zel::MaterialManager::RequestNotFound ? MeshMaterialNotFound : MeshMaterialFailed;
            std::string type, base;
            materials->SplitDecoratedMaterialName(record.name, type, base);
            if (materials->Request(base + "m." + materials->GetFallbackTypeName(), material) !=
                Zel::MaterialManager::RequestOk)
                return MeshMaterialFailed;
            material->SetRequestName(record.name);
        }
        material->SetResourcePriority(resource ? resource->priority : 0);
    } else {
        // Without a manager a NullMaterial is made, typed by the text after the last decorated
        // type token, or typed empty when there is no token.
        std::string type = record.name, base;
        size_t token = record.name.rfind(Zel::Material::DecoratedTypeToken);
        type = token == std::string::npos ? std::string() : record.name.substr(token + 3);
        material = new Zel::NullMaterial(type, type);
        material->SetCreationType(type);
    }
    material->SetDisplayMaterialProperties(record.colours);
    // Only bit 0 is replaced; the material's other flag bits are kept.
    material->SetFlags((material->GetFlags() & ~1u) | (record.flag ? 1u : 0u));
    material->SetOpacity(record.opacity);
    for (const auto& property : record.properties)
        material->AddProperty(property.first, property.second);
    size_t slot = static_cast<size_t>(i);
    // An existing slot is replaced together with its stored name. Otherwise both lists grow by
    // one, which keeps storedMaterialNames_ parallel to materials_.
    if (slot < materials_.Size()) {
        materials_.Set(slot, material);
        storedMaterialNames_[slot] = record.storedName;
    } else {
        materials_.PushBack(material);
        storedMaterialNames_.push_back(record.storedName);
    }
    MaterialUse use;
    use.textures = record.textures;
    use.resource = resource;
    use.material = material;  // the creation reference moves into the use
    use.name = record.name;
    // The textures wait in pendingTextures_ until LoadTextures, which also drops the reference
    // held here.
    pendingTextures_.push_back(std::move(use));
    return MeshOk;
}

// Applies every pending texture and collects the failed ones into missingTextures_. It then
// releases each use's material reference and empties the list, so a second call does nothing until
// new materials are created.
void KorvelIndexedMeshDefinition::LoadTextures(Zel::TextureSource* source)
{
    for (MaterialUse& use : pendingTextures_) {
        for (const TextureDefinition& texture : use.textures) {
            int result = use.material->SetTexture(texture.slot, source, texture.file, texture.value);
            // Bit 3 marks materials for which an absent texture is expected.
            bool acceptable = result == Zel::Material::TextureMissing && (use.material->GetFlags() & 8u) != 0;
            if (result != 0 && !acceptable)
                missingTextures_.push_back(texture);
        }
        use.material->ReleaseReference();
        use.material = nullptr;
    }
    pendingTextures_.clear();
}
