// KorvelIndexedMeshDefinition::ApplyMeshConfig: mesh options and one material's settings overridden from a configuration.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh/indexed_mesh_definition.h"
#include "zel/ascii.h"
#include "zel/config_data.h"
#include "zel/display.h"
#include "zel/material_manager.h"

namespace {

bool Truth(const std::string& value)
{
    // Accepts "true" or "yes" in any case, or text that atoi reads as nonzero: "2" and "1x" count
    // as true, while "no", "0" and "" count as false.
    return Zel::AsciiEqualIgnoreCase(value, "true") || Zel::AsciiEqualIgnoreCase(value, "yes") ||
           std::atoi(value.c_str()) != 0;
}

// "r g b a" (commas allowed); missing components keep what colour had.
void ParseColour(const std::string& value, float colour[4])
{
    // Commas become spaces so that "1,0.5,0,1" and "1 0.5 0 1" parse the same.
    std::string text = value;
    for (char& c : text) {
        if (c == ',')
            c = ' ';
    }
    float read[4] = {colour[0], colour[1], colour[2], colour[3]};
    // sscanf reports how many numbers it read, and only those replace colour. "0.2 0.4" sets red
    // and green and keeps blue and alpha. An empty or unreadable value (n of 0 or EOF) changes
    // nothing.
    int n = std::sscanf(text.c_str(), "%f %f %f %f", &read[0], &read[1], &read[2], &read[3]);
    for (int k = 0; k < n && k < 4; ++k)
        colour[k] = read[k];
}

void ReadOptions(const Zel::ConfigData::Entry& mesh, MeshOptions& options)
{
    struct Option {
        const char* key;
        uint8_t MeshOptions::*value;
        uint8_t MeshOptions::*present;
    };
    static const Option kOptions[] = {
        {"SoftwareLighting", &MeshOptions::softwareLighting, &MeshOptions::softwareLightingPresent},
        {"SoftwareAnimation", &MeshOptions::softwareAnimation, &MeshOptions::softwareAnimationPresent},
        {"DynamicVertex", &MeshOptions::dynamicVertex, &MeshOptions::dynamicVertexPresent},
        {"DynamicIndex", &MeshOptions::dynamicIndex, &MeshOptions::dynamicIndexPresent},
        {"HardwareAnimationFloatPrecision", &MeshOptions::floatPrecision, &MeshOptions::floatPrecisionPresent},
    };
    // Every child of a Mesh entry is checked against each key, ignoring case. A key given twice
    // keeps its last value, and each match marks the option as present.
    for (const Zel::ConfigData::Entry& child : mesh.children) {
        for (const Option& option : kOptions) {
            if (!Zel::AsciiEqualIgnoreCase(child.key, option.key))
                continue;
            options.*option.value = static_cast<uint8_t>(Truth(child.value) ? 1 : 0);
            options.*option.present = 1;
        }
    }
}

// Answers a texture load as it went before.
class ReplayedLoad : public Zel::TextureSource {
public:
    bool loaded = false;
    bool Load(const std::string&) override { return loaded; }
};

// A material of another type with the old one's request name, blend mode,
// opacity, flag, colours, properties and textures; null when the manager
// cannot supply one.
Zel::Material* RetypedMaterial(const Zel::Material& old, const std::string& type, Zel::MaterialManager& materials)
{
    std::string oldType, base;
    // The new material is requested as the undecorated base name plus "m." and the type, and then
    // takes over the old request name.
    materials.SplitDecoratedMaterialName(old.GetRequestName(), oldType, base);
    Zel::Material* made = nullptr;
    if (materials.Request(base + "m." + type, made) != Zel::MaterialManager::RequestOk || !made)
        return nullptr;
    made->SetRequestName(old.GetRequestName());
    made->SetAlphaHint(old.GetAlphaHint());
    made->SetOpacity(old.GetOpacity());
    made->SetFlags(old.GetFlags());
    made->SetDisplayMaterialProperties(old.GetDisplayMaterial());
    for (size_t k = 0; k < old.GetNumProperties(); ++k)
        made->AddProperty(old.GetProperty(k).first, old.GetProperty(k).second);
    // Each texture definition as the old material's load left it, and the
    // textures it draws with: loaded textures are not lost with the type.
    // A slot holds what its last loaded definition gave, so that one hands
    // over the very texture (with any image given to it since).
    const std::vector<Zel::Material::TextureUse>& uses = old.GetTextures();
    // Passed to each SetTexture so that its load reports the same success the old material's load
    // had.
    ReplayedLoad replay;
    for (size_t k = 0; k < uses.size(); ++k) {
        replay.loaded = uses[k].loaded;
        made->SetTexture(uses[k].slot, &replay, uses[k].file, uses[k].value);
        bool lastLoaded = uses[k].loaded;
        // For example, if slot 0 is loaded by definitions 0 and 2, its texture is handed over only
        // at definition 2, since definition 0 is not its last loaded one.
        for (size_t later = k + 1; lastLoaded && later < uses.size(); ++later)
            lastLoaded = !(uses[later].slot == uses[k].slot && uses[later].loaded);
        if (Zel::Texture* texture = lastLoaded ? old.GetTexture(uses[k].slot) : nullptr)
            made->SetTextureRef(uses[k].slot, texture, uses[k].value);
    }
    return made;
}

}  // namespace

bool KorvelIndexedMeshDefinition::ApplyMeshConfig(const Zel::ConfigData& root, int i, Zel::MaterialManager* materials,
                                                  const Zel::Display* display)
{
    // Mesh options are read from every Mesh entry first, so they apply even when the material part
    // below returns false.
    for (const Zel::ConfigData::Entry& entry : root.Entries()) {
        if (Zel::AsciiEqualIgnoreCase(entry.key, "Mesh"))
            ReadOptions(entry, options_);
    }
    // Returns false for an index outside the list or for an empty slot.
    if (i < 0 || static_cast<size_t>(i) >= materials_.Size() || !materials_[static_cast<size_t>(i)])
        return false;
    Zel::Material* material = materials_[static_cast<size_t>(i)];
    const Zel::ConfigData::Entry* spec = nullptr;
    // Only the first Material entry that names this material by name or by request name is used.
    for (const Zel::ConfigData::Entry& entry : root.Entries()) {
        if (Zel::AsciiEqualIgnoreCase(entry.key, "Material") &&
            (entry.value == material->GetName() || entry.value == material->GetRequestName())) {
            spec = &entry;
            break;
        }
    }
    if (!spec)
        return false;
    // Any Extension the display lacks, or any Extension when there is no display, rejects the
    // whole entry before the material is touched.
    for (const Zel::ConfigData::Entry& child : spec->children) {
        if (Zel::AsciiEqualIgnoreCase(child.key, "Extension") &&
            (!display || !display->CheckExtensionString(child.value.c_str())))
            return false;
    }
    for (const Zel::ConfigData::Entry& child : spec->children) {
        // Each Type that differs from the current type retypes the material again, so two Type
        // entries chain. A failed retype keeps the current material.
        if (!Zel::AsciiEqualIgnoreCase(child.key, "Type") || child.value == material->GetTypeName() || !materials)
            continue;
        if (Zel::Material* made = RetypedMaterial(*material, child.value, *materials)) {
            materials_.MakeUnique();
            materials_.Set(static_cast<size_t>(i), made);
            made->ReleaseReference();
            material = made;
        }
    }
    // Colours are edited on a copy and written once at the end, so a colour key given twice keeps
    // its last value.
    Zel::DisplayMaterial colours = material->GetDisplayMaterial();
    for (const Zel::ConfigData::Entry& child : spec->children) {
        const std::string& key = child.key;
        const std::string& value = child.value;
        // Blend maps "blend" to alpha hint 1, "mask" to 2 and anything else to 0. Flag sets or
        // clears only bit 0 of the flags.
        if (Zel::AsciiEqualIgnoreCase(key, "Ambient"))
            ParseColour(value, colours.ambient);
        else if (Zel::AsciiEqualIgnoreCase(key, "Diffuse"))
            ParseColour(value, colours.diffuse);
        else if (Zel::AsciiEqualIgnoreCase(key, "Specular"))
            ParseColour(value, colours.specular);
        else if (Zel::AsciiEqualIgnoreCase(key, "Emissive"))
            ParseColour(value, colours.emissive);
        else if (Zel::AsciiEqualIgnoreCase(key, "Power"))
            colours.power = static_cast<float>(std::atof(value.c_str()));
        else if (Zel::AsciiEqualIgnoreCase(key, "Blend"))
            material->SetAlphaHint(Zel::AsciiEqualIgnoreCase(value, "blend")  ? 1
                                   : Zel::AsciiEqualIgnoreCase(value, "mask") ? 2
                                                                              : 0);
        else if (Zel::AsciiEqualIgnoreCase(key, "Opacity"))
            material->SetOpacity(static_cast<float>(std::atof(value.c_str())));
        else if (Zel::AsciiEqualIgnoreCase(key, "Flag"))
            material->SetFlags(Truth(value) ? (material->GetFlags() | 1u) : (material->GetFlags() & ~1u));
        else if (Zel::AsciiEqualIgnoreCase(key, "Texture")) {
            int slot = 0;
            char file[512] = {};
            float textureValue = 0;
            // Slot and file are required, and the value defaults to 0. The file name stops at the
            // first space or after 511 characters, and no texture source is passed.
            if (std::sscanf(value.c_str(), "%d %511s %f", &slot, file, &textureValue) >= 2)
                material->SetTexture(slot, nullptr, file, textureValue);
        } else if (Zel::AsciiEqualIgnoreCase(key, "Property")) {
            // The value is split at the first space: "Gloss 0.5 0.2" adds "Gloss" with "0.5 0.2".
            // A value with no space adds nothing.
            size_t space = value.find(' ');
            if (space != std::string::npos)
                material->AddProperty(value.substr(0, space), value.substr(space + 1));
        }
    }
    material->SetDisplayMaterialProperties(colours);
    return true;
}
