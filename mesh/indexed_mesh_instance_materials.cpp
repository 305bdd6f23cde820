// KorvelIndexedMeshInstance: an instance's own copy of a material, whether a definition's materials have their textures, and loading those that have not.
#include <set>

#include "mesh/indexed_mesh_instance.h"
#include "zel/material.h"
#include "zel/material_texture.h"

namespace {

// The slots a material holds textures in, in order, each once.
std::set<int> TextureSlots(const Zel::Material& material)
{
    std::set<int> slots;
    for (const Zel::Material::TextureUse& use : material.GetTextures())
        slots.insert(use.slot);
    return slots;
}

}  // namespace

void KorvelIndexedMeshInstance::MakeMaterialUnique(uint32_t index)
{
    if (index >= chunkCount_ || index >= materials_.Size() || !materials_[index])
        return;
    Zel::Material* copy = materials_[index]->Clone();
    if (!copy)
        return;
    // The array is the definition's and other instances' too: only this
    // instance's own array gets the copy (and, through the virtual, a LOD
    // instance's current level, which is what it draws).
    MakeMaterialArrayUnique();
    materials_.Set(index, copy);
    copy->ReleaseReference();
}

bool KorvelIndexedMeshInstance::LoadMaterialTextures(const RefArrayRef<Zel::Material>& materials)
{
    for (size_t i = 0; i < materials.Size(); ++i) {
        const Zel::Material* material = materials[i];
        if (!material || material->IsLoaded() == Zel::Material::TextureOk)
            continue;
        for (int slot : TextureSlots(*material)) {
            Zel::Texture* texture = material->GetTexture(slot);
            if (texture && !texture->IsLoaded() && !texture->Load())
                return false;
        }
    }
    return true;
}

int KorvelIndexedMeshInstance::GetMaterialsLoadState(const RefArrayRef<Zel::Material>& materials)
{
    enum : int { Loaded = 0, Failed = 1, Loading = 5 };
    for (size_t i = 0; i < materials.Size(); ++i) {
        const Zel::Material* material = materials[i];
        const int code = material ? material->IsLoaded() : Zel::Material::TextureOk;
        if (code == Zel::Material::TextureOk)
            continue;
        // Only the first material that is not loaded is looked at.
        const std::set<int> slots = TextureSlots(*material);
        if (code != Zel::Material::ResultNotLoaded || slots.empty())
            return Failed;
        for (int slot : slots) {
            const Zel::Texture* texture = material->GetTexture(slot);
            if (texture && !texture->IsLoaded())
                return texture->HasFailed() || texture->GetResourceState() == Failed ? Failed : Loading;
        }
        return Loading;
    }
    return Loaded;
}
