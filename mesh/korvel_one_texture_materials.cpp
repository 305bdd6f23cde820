// The one-texture materials' display state, chunks and the gloss-rust passes.
#include "mesh/korvel_one_texture_materials.h"

#include "mesh/product_geometry_chunks.h"
#include "zel/display.h"
#include "zel/material_texture.h"

namespace Zel {
namespace {

using RenderMaths::kVisibleAmount;

// Reads the chunk's "RustAge" property. If the lookup fails, the result is reset to 0, so a chunk
// without the property counts as unrusted and fully glossy.
float ChunkRustAge(const GeometryChunk* chunk)
{
    float age = 0.0f;
    if (!chunk->GetProperty("RustAge", age))
        age = 0.0f;
    return age;
}

}  // namespace

// The same type name is passed as both names and is also kept in typeName_. This lets one class
// serve several material types, which IsEqual then tells apart.
KorvelGroundBaseMaterial::KorvelGroundBaseMaterial(MaterialManager* manager, const MaterialCaches& caches,
                                                   const char* typeName)
    : OneTextureMaterial(typeName, typeName, true, false), typeName_(typeName)
{
    SetManager(manager);
    // No alpha-mask cache: the material is drawn opaque.
    SetCaches({caches.materialChunk, nullptr, caches.alphaBlend});
}

// depthWrite_ and alphaTest_ are copied explicitly, next to InitInstance, so a clone draws with
// the same alpha-test and depth-write switches.
Material* KorvelGroundBaseMaterial::Clone() const
{
    return CloneAs<KorvelGroundBaseMaterial>([this](KorvelGroundBaseMaterial& copy) {
        copy.InitInstance(*this);
        copy.depthWrite_ = depthWrite_;
        copy.alphaTest_ = alphaTest_;
    });
}

bool KorvelGroundBaseMaterial::IsEqual(const Material& other) const
{
    const auto* same = dynamic_cast<const KorvelGroundBaseMaterial*>(&other);
    // The type names are compared as strings because every subclass shares this class. Two
    // materials with identical settings but different type names are therefore not equal.
    return same && GetTypeName() == std::string(other.GetTypeName()) && same->depthWrite_ == depthWrite_ &&
           same->alphaTest_ == alphaTest_ && Equals(*same);
}

void KorvelGroundBaseMaterial::SetDisplayState(Display* display)
{
    OneTextureMaterial::SetDisplayState(display);
    // The current alpha test is captured before it is overwritten, so ClearDisplayState can put it
    // back.
    savedAlphaTest_ = display->GetState().alphaTest;
    display->SetAlphaTest(alphaTest_);
    display->SetDepthWrite(depthWrite_);
}

void KorvelGroundBaseMaterial::ClearDisplayState(Display* display)
{
    OneTextureMaterial::ClearDisplayState(display);
    display->SetAlphaTest(savedAlphaTest_);
    // Depth writing is switched back on unconditionally rather than restored from a saved value.
    // Code drawing after this material therefore always finds depth writes enabled.
    display->SetDepthWrite(true);
}

KorvelOneTexNoAlphaMaterial::KorvelOneTexNoAlphaMaterial(MaterialManager* manager, const MaterialCaches& caches,
                                                         uint32_t stageState)
    : KorvelGroundBaseMaterial(manager, caches, TypeName)
{
    SetStageState(stageState);
}

GeometryChunk* KorvelOneTexNoAlphaMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                                uint32_t indexCount, uint32_t faceNormalCount,
                                                                int geometryType, const StandardChunkHint& given)
{
    // Geometry types outside the GeometryList..GeometryPoints range get no chunk, and the caller
    // receives nullptr.
    if (geometryType < GeometryList || geometryType > GeometryPoints)
        return nullptr;
    // The hint is copied so the option bit added below never changes the caller's hint.
    StandardChunkHint hint = given;
    bool dynamic = false;
    bool separateNormals = false;
    // The options are read only when bit 1 of the hint flags is set; otherwise the chunk is static
    // with shared normals. For a dynamic request, options bit 4 is added when the display has
    // hardware buffers. For example, options 2 become 6.
    if ((hint.flags & 1u) != 0) {
        dynamic = (hint.options & 2u) != 0;
        separateNormals = (hint.options & 1u) != 0;
        Display* display = ManagerDisplay();
        if (dynamic && (hint.options & 4u) == 0 && display && display->HasHardwareBuffers())
            hint.options |= 4u;
    }
    uint32_t flags = MakeGeometryChunkFlags(geometryType, &hint);
    // Separate normals select the PCT vertex layout with the flag true. Every other request gets
    // the PNT layout with the flag false.
    auto* chunk = separateNormals ? new PackedGeometryChunk(PackedVertexPCT(), true, vertexCount, faceCount, indexCount,
                                                            faceNormalCount, flags)
                                  : new PackedGeometryChunk(PackedVertexPNT(), false, vertexCount, faceCount,
                                                            indexCount, faceNormalCount, flags);
    // A vertexUsage of 1 always makes the vertex data dynamic. A vertexUsage of 2 does so only
    // when the dynamic option was set.
    if (hint.vertexUsage == 1 || (hint.vertexUsage == 2 && dynamic))
        chunk->SetVertexDataDynamic(0, -2, true);
    // Dynamic chunks and chunks with separate normals both get unshared vertex data.
    if (dynamic || separateNormals)
        chunk->SetVertexDataShared(0, 0, false);
    if (hint.indexUsage == 1)
        chunk->SetIndexDataDynamic();
    return chunk;
}

void KorvelOneTexNoAlphaMaterial::SetDisplayState(Display* display)
{
    KorvelGroundBaseMaterial::SetDisplayState(display);
    // The colour-material mode is set after the base state and returned to 0 in ClearDisplayState,
    // so both calls must be paired.
    display->SetColourMaterial(5);
}

void KorvelOneTexNoAlphaMaterial::ClearDisplayState(Display* display)
{
    KorvelGroundBaseMaterial::ClearDisplayState(display);
    display->SetColourMaterial(0);
}

// Unlike the ground base material, this material keeps the full cache set, including the
// alpha-mask cache.
KorvelNoFogMaterial::KorvelNoFogMaterial(MaterialManager* manager, const MaterialCaches& caches,
                                         uint32_t defaultStageState)
    : OneTextureMaterial(TypeName, TypeName, true, false)
{
    SetManager(manager);
    SetCaches(caches);
    SetStageState(defaultStageState);
}

Material* KorvelNoFogMaterial::Clone() const
{
    return CloneAs<KorvelNoFogMaterial>([this](KorvelNoFogMaterial& copy) { copy.InitInstance(*this); });
}

bool KorvelNoFogMaterial::IsEqual(const Material& other) const
{
    const auto* same = dynamic_cast<const KorvelNoFogMaterial*>(&other);
    return same && Equals(*same);
}

void KorvelNoFogMaterial::SetDisplayState(Display* display)
{
    const DisplayState& state = display->GetState();
    savedFogMode_ = state.fogMode;
    savedFogDensity_ = state.fogDensity;
    // Fog is turned off by passing mode 0 while keeping the current density. Both values are saved
    // first, so ClearDisplayState restores the exact previous fog.
    display->SetFog(0, state.fogDensity);
    // Two-sided materials use cull mode 0 and all others use 1. ClearDisplayState always returns
    // to 1.
    display->SetCullMode((GetFlags() & FlagTwoSided) ? 0 : 1);
    Texture* texture = GetTexture(0);
    if (texture)
        display->BindStage(0, texture, 0);
    else
        display->ResetStage(0);
    // Blending is saved and overridden only when FlagKeepBlending is clear. ClearDisplayState
    // tests the same flag, so the flag must not change between the two calls, or stale saved
    // values would be applied.
    if ((GetFlags() & FlagKeepBlending) == 0) {
        savedBlend_ = state.blendEnable;
        savedSource_ = state.blendSource;
        savedDestination_ = state.blendDestination;
        display->SetBlendFunction(blendSource_, blendDestination_);
        display->SetBlendEnable(true);
    }
    // A stage state of zero means the display's own stage-0 state is left as it is.
    if (GetStageState())
        display->SetStageState(0, GetStageState());
}

void KorvelNoFogMaterial::ClearDisplayState(Display* display)
{
    display->SetFog(savedFogMode_, savedFogDensity_);
    display->SetCullMode(1);
    if ((GetFlags() & FlagKeepBlending) == 0) {
        display->SetBlendEnable(savedBlend_);
        display->SetBlendFunction(savedSource_, savedDestination_);
    }
    // Stage 0 is reset even without a stage state: the texture bound above
    // must not outlive the draw.
    display->ResetStage(0);
}

// As with the ground base material, the alpha-mask cache is left out, and the reflective base
// receives the caller's stage states.
KorvelGlossRustMaterial::KorvelGlossRustMaterial(MaterialManager* manager, const MaterialCaches& caches, int stageCount,
                                                 const uint32_t* stageStates)
    : ReflectiveMaterial(manager, TypeName, {caches.materialChunk, nullptr, caches.alphaBlend}, stageCount, stageStates)
{}

Material* KorvelGlossRustMaterial::Clone() const
{
    return CloneAs<KorvelGlossRustMaterial>([this](KorvelGlossRustMaterial& copy) { copy.InitInstance(*this); });
}

bool KorvelGlossRustMaterial::IsEqual(const Material& other) const
{
    const auto* same = dynamic_cast<const KorvelGlossRustMaterial*>(&other);
    return same && Equals(*same);
}

GeometryChunk* KorvelGlossRustMaterial::CreateGeometryChunk(uint32_t vertexCount, uint32_t faceCount,
                                                            uint32_t indexCount, uint32_t faceNormalCount,
                                                            int geometryType, const StandardChunkHint& hint)
{
    // The reflection's sphere-map coordinates need a second set.
    StandardChunkHint withSets = hint;
    // The hint is only raised, never lowered: one set becomes two, while three stay three.
    if (withSets.texCoordSets < 2)
        withSets.texCoordSets = 2;
    GeometryChunk* chunk = ReflectiveMaterial::CreateGeometryChunk(vertexCount, faceCount, indexCount, faceNormalCount,
                                                                   geometryType, withSets);
    if (!chunk)
        return nullptr;
    // The second argument, -3, is passed as given. This call is skipped for chunks flagged as
    // having no shared vertices.
    if ((chunk->GetFlags() & GeometryChunk::FlagNoSharedVertices) == 0)
        chunk->SetVertexDataShared(0, -3, false);
    // RustAge is set to 0 only when AddProperty succeeds. New chunks therefore start unrusted, and
    // ChunkRustAge reads 0 even when the property is absent.
    if (chunk->AddProperty("RustAge"))
        chunk->SetProperty("RustAge", 0.0f);
    return chunk;
}

void KorvelGlossRustMaterial::SetDisplayState(Display* display)
{
    OneTextureMaterial::SetDisplayState(display);
}

void KorvelGlossRustMaterial::ClearDisplayState(Display* display)
{
    OneTextureMaterial::ClearDisplayState(display);
    // The reflection is bound to stage 1 and the base texture to stage 0, so both stages are reset
    // after the draw.
    display->ResetStage(1);
    display->ResetStage(0);
}

void KorvelGlossRustMaterial::RestoreTexGen(Display* display) const
{
    // Only cube or tex-gen reflections have their stage-1 texture matrix reapplied with generation
    // mode 0. Sphere-mapped chunks carry their coordinates in the vertex data instead.
    if (GetReflectionFlags() & (ReflectCube | ReflectTexGen))
        display->SetTextureMatrix(1, 0, display->GetState().stages[1].textureMatrix);
}

// Writes the gloss amount into all four components of the constants for stages 0 and 1. It then
// either rotates a loaded cube map by the transposed view rotation times the reflection matrix, or
// writes sphere-map coordinates into the chunk from the model-view matrix.
void KorvelGlossRustMaterial::GlossStep(Display* display, const Viewport* viewport, GeometryChunk* chunk,
                                        const Matrix16& modelView, float gloss) const
{
    display->SetStageConstant(0, {gloss, gloss, gloss, gloss});
    display->SetStageConstant(1, {gloss, gloss, gloss, gloss});
    Texture* reflection = GetReflectionTexture();
    bool cube = reflection->IsCube();
    if ((GetReflectionFlags() & ReflectTexGen) || cube) {
        if (cube && reflection->IsLoaded() && viewport && (GetReflectionFlags() & ReflectCube)) {
            display->SetTextureMatrix(
                1, display->GetState().stages[1].texCoordGeneration,
                RenderMaths::Multiply(RenderMaths::RotationTransposed(viewport->view), GetReflectionMatrix()));
        }
    } else {
        SetSphericalTexureCoordinates(chunk, modelView);
    }
}

void KorvelGlossRustMaterial::RustStep(Display* display, const LightList* lights, const DisplayMaterial& saved,
                                       float rustAge) const
{
    // The ambient term is the display's global ambient plus each non-null light's ambient. Each
    // channel is clamped to 0..1 before being scaled by the saved material ambient.
    Vector4 ambient = display->GetState().globalAmbient;
    if (lights) {
        for (const Light* light : *lights) {
            if (!light)
                continue;
            for (size_t k = 0; k < 4; ++k)
                ambient[k] += light->ambient[k];
        }
    }
    // Rust fades in over the upper half of the age range. For example, an age of 0.75 gives an
    // alpha of 0.5, and any age below 0.5 gives a negative value that is floored to 0.
    float alpha = 2.0f * (rustAge - 0.5f);
    Vector4 colour = {RenderMaths::Clamp01(ambient[0]) * saved.ambient[0],
                      RenderMaths::Clamp01(ambient[1]) * saved.ambient[1],
                      RenderMaths::Clamp01(ambient[2]) * saved.ambient[2], alpha < 0.0f ? 0.0f : alpha};
    display->SetStageConstant(0, colour);
    display->SetStageConstant(1, colour);
}

void KorvelGlossRustMaterial::DrawOne(Display* display, const Viewport* viewport, GeometryChunk* chunk,
                                      const LightList* lights, const Matrix16& modelView, const ChunkRange& range, int)
{
    // Nothing is drawn without a display, a chunk and a reflection texture. The texture is
    // dereferenced in GlossStep.
    if (!display || !chunk || !GetReflectionTexture())
        return;
    // The material is restored from this copy at the end. While drawing, ambient is forced to 1 so
    // that RustStep's stage constant carries the real ambient.
    const DisplayMaterial saved = GetDisplayMaterial();
    DisplayMaterial colours = saved;
    for (float& component : colours.ambient)
        component = 1.0f;
    float rustAge = ChunkRustAge(chunk);
    // Past half age, specular falls linearly. An age of 0.75 keeps 0.75 of the saved specular.
    if (rustAge > 0.5f) {
        for (int k = 0; k < 4; ++k)
            colours.specular[k] = saved.specular[k] * (1.0f - (rustAge - 0.5f));
    }
    SetDisplayMaterialProperties(colours);
    const VertexProgram* program = chunk->GetVertexProgram(0);
    OneTextureMaterial::SetDisplayState(display);
    if (GetNumStageStates() > 0)
        display->BindStage(1, GetReflectionTexture(), display->GetState().stages[1].stageState);
    SetLightingState(display, viewport ? &viewport->view : nullptr, chunk, program, lights, modelView,
                     chunk->GetOpacity() * GetOpacity(), false);
    display->LoadModelView(modelView);
    // With a reflectivity of 0.8, an age of 0.25 gives a gloss of 0.4, and any age of 0.5 or more
    // gives a gloss of at most 0. The chunk takes exactly one of the two passes.
    float gloss = GetReflectivity() * (1.0f - 2.0f * rustAge);
    if (gloss > kVisibleAmount) {
        ChangeTexGen(display, program == nullptr);
        // Stage states 0 and 1 drive the gloss pass and states 2 and 3 drive the rust pass. Each
        // pair is applied only when the material holds enough states.
        if (GetNumStageStates() > 1) {
            display->SetStageState(0, GetStageStateAt(0));
            display->SetStageState(1, GetStageStateAt(1));
        }
        GlossStep(display, viewport, chunk, modelView, gloss);
        chunk->Render(display, viewport, program, range, 0);
        RestoreTexGen(display);
        // Stage 1's texture matrix is reset to identity so later draws do not inherit the
        // reflection transform.
        display->SetTextureMatrix(1, display->GetState().stages[1].texCoordGeneration, kIdentityMatrix);
    } else {
        if (GetNumStageStates() > 3) {
            display->SetStageState(0, GetStageStateAt(2));
            display->SetStageState(1, GetStageStateAt(3));
        }
        RustStep(display, lights, saved, rustAge);
        chunk->Render(display, viewport, program, range, 0);
    }
    ClearDisplayState(display);
    SetDisplayMaterialProperties(saved);
}

void KorvelGlossRustMaterial::RenderNumChunks(Display* display, const Viewport* viewport, GeometryChunk* const* chunks,
                                              const LightList* const* lights, const Matrix16* modelViews, int count,
                                              int)
{
    if (!display || !chunks || !modelViews || !GetReflectionTexture())
        return;
    const DisplayMaterial saved = GetDisplayMaterial();
    DisplayMaterial colours = saved;
    for (float& component : colours.ambient)
        component = 1.0f;
    SetDisplayMaterialProperties(colours);
    OneTextureMaterial::SetDisplayState(display);
    if (GetNumStageStates() > 0)
        display->BindStage(1, GetReflectionTexture(), display->GetState().stages[1].stageState);
    // Tex-gen is changed as if there were no vertex program, unlike DrawOne, which checks the
    // chunk's program.
    ChangeTexGen(display, true);
    if (GetNumStageStates() > 1) {
        display->SetStageState(0, GetStageStateAt(0));
        display->SetStageState(1, GetStageStateAt(1));
    }
    for (int i = 0; i < count; ++i) {
        GeometryChunk* chunk = chunks[i];
        if (!chunk)
            continue;
        float gloss = GetReflectivity() * (1.0f - 2.0f * ChunkRustAge(chunk));
        if (gloss <= kVisibleAmount)
            continue;
        GlossStep(display, viewport, chunk, modelViews[i], gloss);
        const VertexProgram* program = chunk->GetVertexProgram(0);
        SetLightingState(display, viewport ? &viewport->view : nullptr, chunk, program, lights ? lights[i] : nullptr,
                         modelViews[i], chunk->GetOpacity() * GetOpacity(), false);
        display->LoadModelView(modelViews[i]);
        chunk->RenderGeometry(display, viewport, program, true, 0);
    }
    // The texture matrix is restored once for the whole gloss pass before the stage states are
    // switched to the rust pair.
    RestoreTexGen(display);
    if (GetNumStageStates() > 3) {
        display->SetStageState(0, GetStageStateAt(2));
        display->SetStageState(1, GetStageStateAt(3));
    }
    for (int i = 0; i < count; ++i) {
        GeometryChunk* chunk = chunks[i];
        if (!chunk)
            continue;
        float rustAge = ChunkRustAge(chunk);
        if (rustAge < 0.5f)
            continue;
        // Each rusted chunk starts from the ambient-of-one colours with its own specular falloff.
        // The specular therefore never carries over from the previous chunk.
        DisplayMaterial rusted = colours;
        for (int k = 0; k < 4; ++k)
            rusted.specular[k] = saved.specular[k] * (1.0f - (rustAge - 0.5f));
        SetDisplayMaterialProperties(rusted);
        RustStep(display, lights ? lights[i] : nullptr, saved, rustAge);
        const VertexProgram* program = chunk->GetVertexProgram(0);
        SetLightingState(display, viewport ? &viewport->view : nullptr, chunk, program, lights ? lights[i] : nullptr,
                         modelViews[i], chunk->GetOpacity() * GetOpacity(), false);
        display->LoadModelView(modelViews[i]);
        chunk->RenderGeometry(display, viewport, program, true, 0);
    }
    // The display state is cleared and the saved material restored once, after both passes. This
    // happens even when count is zero.
    ClearDisplayState(display);
    SetDisplayMaterialProperties(saved);
}

}  // namespace Zel
