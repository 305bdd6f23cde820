// Engine materials: generic chunk creation, texture slots, caching and the one-pass draw.
#include "zel/material.h"

#include <algorithm>

#include "zel/display.h"
#include "zel/file.h"
#include "zel/material_manager.h"
#include "zel/material_texture.h"
#include "zel/render_kernel.h"
#include "zel/rendering_cache.h"

namespace Zel {

// True when the path names a file, or failing that when the same path with ".txt" appended does;
// an empty path is refused before the file system is asked.
bool FileTextureSource::Load(const std::string& path)
{
    if (path.empty())
        return false;
    return File::IsFile(path.c_str()) || File::IsFile((path + ".txt").c_str());
}

Material::Material(std::string name, std::string type) : name_(std::move(name)), creationType_(std::move(type)) {}

// Releases the one reference per non-null cache that SetCaches took.
Material::~Material()
{
    for (RenderingCache* cache : {caches_.materialChunk, caches_.alphaMask, caches_.alphaBlend}) {
        if (cache)
            cache->ReleaseReference();
    }
}

// New references are taken before the old ones are released, so passing the caches already held
// keeps each count steady (n, n+1, back to n) rather than letting it touch zero in between.
void Material::SetCaches(const MaterialCaches& caches)
{
    for (RenderingCache* cache : {caches.materialChunk, caches.alphaMask, caches.alphaBlend}) {
        if (cache)
            cache->AddReference();
    }
    for (RenderingCache* cache : {caches_.materialChunk, caches_.alphaMask, caches_.alphaBlend}) {
        if (cache)
            cache->ReleaseReference();
    }
    caches_ = caches;
}

void Material::AddProperty(const std::string& name, const std::string& value)
{
    properties_.emplace_back(name, value);
}

bool Material::HasSlot(int slot) const
{
    return slot == 0;
}

// Position, colour and normal are always present. Texture coordinate sets are clamped to eight: a
// hint of 3 sets ItemTexCoord0 to ItemTexCoord0+2, and a hint of 12 sets eight. Software skinning
// adds no blend items.
uint32_t Material::ChunkItems(const StandardChunkHint& hint) const
{
    uint32_t items = 1u << ItemPosition | 1u << ItemColour | 1u << ItemNormal;
    uint32_t sets = hint.texCoordSets < 8 ? hint.texCoordSets : 8;
    for (uint32_t set = 0; set < sets; ++set)
        items |= 1u << (ItemTexCoord0 + set);
    // Skinning on the display needs the blend streams in the chunk itself.
    if (hint.skinned && !hint.softwareSkin) {
        // Float weights take four separate items; otherwise one packed item. Blend indices are
        // added in both cases.
        if (hint.floatWeights) {
            for (int item = ItemWeights1; item <= ItemWeights4; ++item)
                items |= 1u << item;
        } else {
            items |= 1u << ItemPackedWeights;
        }
        items |= 1u << ItemBlendIndices;
    }
    return items;
}

GeometryChunk* Material::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                             uint32_t faceNormalCount, int geometryType, const StandardChunkHint& hint)
{
    // A type outside GeometryList..GeometryPoints gets null before anything is allocated.
    if (geometryType < GeometryList || geometryType > GeometryPoints)
        return nullptr;
    auto* chunk = new GeometryChunk(vertexCount, faceCount, indexCount, faceNormalCount,
                                    Zel::MakeGeometryChunkFlags(geometryType), ChunkItems(hint), hint.hintValue);
    // A chunk made for a display registers its vertex type there at once.
    if (Display* display = ManagerDisplay())
        chunk->AssignVertexType(display);
    return chunk;
}

int Material::SetTexture(int slot, TextureSource* source, const std::string& file, float value)
{
    // A slot this type does not draw with is still recorded, unloaded, and reported as success.
    if (!HasSlot(slot)) {
        textures_.push_back({slot, file, value, false});
        return TextureOk;
    }
    // Loaded only when there is a source and it finds the file. The use is recorded either way, so
    // a missing texture still leaves its definition.
    bool loaded = source && source->Load(file);
    textures_.push_back({slot, file, value, loaded});
    if (!loaded)
        return TextureMissing;
    // The drawing side holds the texture the file gave.
    Texture* texture = new Texture(file);
    // SetTextureRef ends in SetTextureDefinition, which finds the entry pushed just above (the
    // search runs from the back) and updates it, so the slot is not listed twice.
    SetTextureRef(slot, texture, value);
    // SetTextureRef has taken its own reference, so the one from creation is released here.
    texture->ReleaseReference();
    return TextureOk;
}

void Material::SetTextureDefinition(int slot, const std::string& name, float priority)
{
    // Searches from the back, so the latest record for the slot is updated. A new record is
    // appended only when the slot has none.
    for (auto use = textures_.rbegin(); use != textures_.rend(); ++use) {
        if (use->slot == slot) {
            use->file = name;
            use->value = priority;
            use->loaded = true;
            return;
        }
    }
    textures_.push_back({slot, name, priority, true});
}

Display* Material::ManagerDisplay() const
{
    RenderKernel* kernel = manager_ ? manager_->GetRenderKernel() : nullptr;
    return kernel ? kernel->GetDisplay() : nullptr;
}

// Copies the engine state but not the name, request name… creation type or manager. Caches go
// through SetCaches so their reference counts stay right.
void Material::InitInstance(const Material& from)
{
    flags_ = from.flags_;
    opacity_ = from.opacity_;
    display_ = from.display_;
    priority_ = from.priority_;
    properties_ = from.properties_;
    textures_ = from.textures_;
    requestName_ = from.requestName_;
    alphaHint_ = from.alphaHint_;
    stageState_ = from.stageState_;
    SetCaches(from.caches_);
}

// "wood" with slots {0} becomes "wood.m.onetex"; with {9} or no slots it becomes "wood.m.notex";
// "wood.m.gloss" is returned unchanged.
std::string Material::VerifyDecoratedName(const std::string& name, const std::vector<int>& textureSlots)
{
    if (name.find(DecoratedTypeToken) != std::string::npos)
        return name;
    bool textured = std::find(textureSlots.begin(), textureSlots.end(), 0) != textureSlots.end();
    return name + DecoratedTypeToken + (textured ? "onetex" : "notex");
}

// Floats are compared exactly. Properties, priority and texture definitions take no part.
bool Material::EqualsBase(const Material& other) const
{
    auto same = [](const float* a, const float* b, int n) {
        for (int i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    };
    const DisplayMaterial& a = display_;
    const DisplayMaterial& b = other.display_;
    return flags_ == other.flags_ && opacity_ == other.opacity_ && same(a.ambient, b.ambient, 4) &&
           same(a.diffuse, b.diffuse, 4) && same(a.specular, b.specular, 4) && same(a.emissive, b.emissive, 4) &&
           a.power == b.power;
}

// Adding before releasing makes held == texture harmless. Null is accepted on either side.
void Material::Replace(Texture*& held, Texture* texture)
{
    if (texture)
        texture->AddReference();
    if (held)
        held->ReleaseReference();
    held = texture;
}

// The old texture is released only after its duplicate exists; the duplicate's reference becomes
// the held one.
int Material::DuplicateHeld(Texture*& held)
{
    if (!held)
        return ResultNoTexture;
    Texture* copy = held->Duplicate();
    held->ReleaseReference();
    held = copy;
    return TextureOk;
}

// The texture's own priority comes from the material's resource priority, while the priority
// passed in goes to the recorded definition.
int Material::ReplaceHeld(Texture*& held, int slot, Texture* texture, float priority)
{
    if (!texture)
        return ResultNoTexture;
    Replace(held, texture);
    texture->SetPriority(static_cast<float>(GetResourcePriority()));
    SetTextureDefinition(slot, texture->GetName(), priority);
    return TextureOk;
}

Material* Material::NewOfSameType() const
{
    return manager_ ? manager_->CreateInstance(GetTypeName()) : nullptr;
}

// Null when there is no manager.
Material* Material::Clone() const
{
    return CloneAs<Material>([this](Material& copy) { copy.InitInstance(*this); });
}

// Type names are compared as strings, not as pointers.
bool Material::IsEqual(const Material& other) const
{
    return GetTypeName() == std::string(other.GetTypeName()) && EqualsBase(other);
}

// The base type holds no textures: the defaults below report none and answer 3.
void Material::Activate(int) {}

Texture* Material::GetTexture(int) const
{
    return nullptr;
}

int Material::DuplicateTexture(int)
{
    return ResultNoTexture;
}

int Material::SetTextureRef(int, Texture*, float)
{
    return ResultNoTexture;
}

int Material::SetTextureByName(int slot, TextureManager* textures, const std::string& name, float priority)
{
    Texture* texture = textures ? textures->Find(name) : nullptr;
    if (!texture)
        return ResultNoTexture;
    // SetTextureRef takes its own reference, so the one held from the lookup is released
    // afterwards either way.
    int result = SetTextureRef(slot, texture, priority);
    texture->ReleaseReference();
    // A new texture may change transparency, so the hint goes back to unknown (-1) for
    // recomputation.
    if (result == TextureOk)
        alphaHint_ = -1;
    return result;
}

int Material::IsLoaded() const
{
    return TextureOk;
}

// Materials draw in a single pass, so only pass 0 touches display state.
void Material::Bind(Display* display, const Viewport*, int pass)
{
    if (display && pass == 0)
        SetDisplayState(display);
}

void Material::Unbind(Display* display, const Viewport*, int pass)
{
    if (display && pass == 0)
        ClearDisplayState(display);
}

void Material::CacheChunk(Display* display, const Viewport* viewport, GeometryChunk* chunk, const LightList* lights,
                          const Matrix16& modelView)
{
    // An unknown hint (-1) alone does not count as blended. Material opacity 1 with chunk opacity
    // 0.5 does.
    bool blended = alphaHint_ == 1 || opacity_ < 1.0f || (chunk && chunk->GetOpacity() < 1.0f);
    if (blended && caches_.alphaBlend) {
        caches_.alphaBlend->Add(display, viewport, this, chunk, lights, modelView);
        return;
    }
    // Blended chunks also draw at once when there is no alpha-blend cache; pass -1 becomes 0 in
    // DrawOne.
    RenderChunk(display, viewport, chunk, lights, modelView, -1);
}

void Material::SetLightingState(Display* display, const Matrix16*, GeometryChunk*, const VertexProgram*,
                                const LightList*, const Matrix16&, float, bool)
{
    // The headless display has no light units: the lit state is recorded.
    if (display)
        display->SetLighting(true);
}

void Material::DrawOne(Display* display, const Viewport* viewport, GeometryChunk* chunk, const LightList* lights,
                       const Matrix16& modelView, const ChunkRange& range, int pass)
{
    // Without a display or a chunk nothing is drawn and no state is set.
    if (!display || !chunk)
        return;
    const VertexProgram* program = chunk->GetVertexProgram(0);
    SetDisplayState(display);
    // Opacity is the product of the two: a chunk at 0.5 under a material at 0.8 lights at 0.4.
    SetLightingState(display, viewport ? &viewport->view : nullptr, chunk, program, lights, modelView,
                     chunk->GetOpacity() * opacity_, false);
    display->LoadModelView(modelView);
    // Negative passes, such as the -1 from CacheChunk, draw as pass 0.
    chunk->Render(display, viewport, program, range, pass < 0 ? 0 : pass);
    ClearDisplayState(display);
}

void Material::RenderChunk(Display* display, const Viewport* viewport, GeometryChunk* chunk, const LightList* lights,
                           const Matrix16& modelView, int pass)
{
    DrawOne(display, viewport, chunk, lights, modelView, ChunkRange(), pass);
}

void Material::RenderNumChunks(Display* display, const Viewport* viewport, GeometryChunk* const* chunks,
                               const LightList* const* lights, const Matrix16* modelViews, int count, int pass)
{
    if (!display || !chunks || !modelViews)
        return;
    // State is set once around the whole batch rather than per chunk. A count of zero or less only
    // sets and clears it.
    SetDisplayState(display);
    for (int i = 0; i < count; ++i) {
        GeometryChunk* chunk = chunks[i];
        // Null entries are skipped, and the lights array itself may be null.
        if (!chunk)
            continue;
        const VertexProgram* program = chunk->GetVertexProgram(0);
        SetLightingState(display, viewport ? &viewport->view : nullptr, chunk, program, lights ? lights[i] : nullptr,
                         modelViews[i], chunk->GetOpacity() * opacity_, false);
        display->LoadModelView(modelViews[i]);
        chunk->RenderGeometry(display, viewport, program, true, pass < 0 ? 0 : pass);
    }
    ClearDisplayState(display);
}

void Material::RenderPrimitives(Display* display, const Viewport* viewport, GeometryChunk* chunk,
                                const LightList* lights, const Matrix16& modelView, int indexCount,
                                const uint16_t* indices, int primitiveCount, int primitiveKind, int pass)
{
    DrawOne(display, viewport, chunk, lights, modelView,
            ChunkRange::Of(indexCount, indices, primitiveCount, primitiveKind), pass);
}

// Looks only at opacity, so this never yields 2 (masked).
void Material::CacheAlphaHint()
{
    alphaHint_ = opacity_ < 1.0f ? 1 : 0;
}

void Material::SetDisplayState(Display*) {}

void Material::ClearDisplayState(Display*) {}

OneTextureMaterial::OneTextureMaterial(std::string name, std::string type, bool takesTexture, bool takesReflection)
    : Material(std::move(name), std::move(type)), takesTexture_(takesTexture), takesReflection_(takesReflection)
{}

OneTextureMaterial::~OneTextureMaterial()
{
    if (texture_)
        texture_->ReleaseReference();
    if (reflection_)
        reflection_->ReleaseReference();
}

// Slot 9 is a slot here only for types built to take a reflection.
bool OneTextureMaterial::HasSlot(int slot) const
{
    return (slot == 0 && takesTexture_) || (slot == 9 && takesReflection_);
}

uint32_t OneTextureMaterial::ChunkItems(const StandardChunkHint& hint) const
{
    return Material::ChunkItems(hint);
}

void OneTextureMaterial::InitInstance(const OneTextureMaterial& from)
{
    Material::InitInstance(from);
    // Each texture gains a reference for the copy, and whatever the copy held before is released.
    Replace(texture_, from.texture_);
    Replace(reflection_, from.reflection_);
}

Material* OneTextureMaterial::Clone() const
{
    // When the manager makes something that is not a OneTextureMaterial, it is returned without
    // this one's state.
    return CloneAs<OneTextureMaterial>([this](OneTextureMaterial& copy) { copy.InitInstance(*this); });
}

bool OneTextureMaterial::Equals(const OneTextureMaterial& other) const
{
    // Textures compare by identity, not content.
    return texture_ == other.texture_ && reflection_ == other.reflection_ && EqualsBase(other);
}

bool OneTextureMaterial::IsEqual(const Material& other) const
{
    // The cast keeps a plain Material from being compared as if it held textures.
    const auto* same = dynamic_cast<const OneTextureMaterial*>(&other);
    return same && GetTypeName() == std::string(other.GetTypeName()) && Equals(*same);
}

void OneTextureMaterial::Activate(int n)
{
    if (texture_)
        texture_->Activate(n);
}

Texture* OneTextureMaterial::GetTexture(int slot) const
{
    // Slot 0 answers whatever is held, whether or not the type takes a texture.
    if (slot == 0)
        return texture_;
    if (slot == 9 && takesReflection_)
        return reflection_;
    return nullptr;
}

int OneTextureMaterial::DuplicateTexture(int slot)
{
    // Slot 9 maps to the reflection only when the type takes one; any other slot answers 3.
    Texture** held = slot == 0 ? &texture_ : (slot == 9 && takesReflection_ ? &reflection_ : nullptr);
    return held ? DuplicateHeld(*held) : ResultNoTexture;
}

int OneTextureMaterial::SetTextureRef(int slot, Texture* texture, float priority)
{
    Texture** held = slot == 0 ? &texture_ : (slot == 9 && takesReflection_ ? &reflection_ : nullptr);
    return held ? ReplaceHeld(*held, slot, texture, priority) : ResultNoTexture;
}

int OneTextureMaterial::IsLoaded() const
{
    // No texture counts as loaded. Only slot 0 is checked, not the reflection.
    if (texture_ && !texture_->IsLoaded())
        return ResultNotLoaded;
    return TextureOk;
}

void OneTextureMaterial::SetDisplayState(Display* display)
{
    // The held texture is passed as it is, null included, with the stage state copied from the
    // source material.
    display->BindStage(0, texture_, GetStageState());
}

void OneTextureMaterial::ClearDisplayState(Display* display)
{
    display->ResetStage(0);
}

}  // namespace Zel
