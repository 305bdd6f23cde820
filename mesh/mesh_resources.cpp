// The mesh resources: loading each kind through its definition with the kernel's display and materials, completion, instances, and the type registration.
#include "mesh/mesh_resources.h"

#include <mutex>
#include <new>

#include "mesh/dynamic_indexed_mesh_instance.h"
#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/indexed_mesh_lod_instance.h"
#include "mesh/progressive_mesh_instance.h"
#include "zel/display.h"
#include "zel/file.h"
#include "zel/render_kernel.h"
#include "zel/resource_database.h"

namespace {

// The engine's answer for a load that failed, whatever the mesh's own code.
constexpr int kLoadFailed = 1;

}  // namespace

// The kernel, material manager and texture source start null, so every load fails until
// SetRenderKernel is called.
KorvelGeometryBaseResource::KorvelGeometryBaseResource(const char* name, Zel::ResourceDatabase* database)
    : Zel::Resource(name, database)
{}

// The definition goes first: its chunks and materials are released before anything they name.
KorvelGeometryBaseResource::~KorvelGeometryBaseResource()
{
    definition_.reset();
}

void KorvelGeometryBaseResource::SetRenderKernel(Zel::RenderKernel* kernel, Zel::MaterialManager* materials,
                                                 Zel::TextureSource* textures)
{
    // Only stored here: a definition that has already loaded keeps what it was loaded with, and
    // the new pointers take effect at the next load.
    kernel_ = kernel;
    materials_ = materials;
    textures_ = textures;
}

const Zel::DisplayCapabilities* KorvelGeometryBaseResource::Display() const
{
    // Without a kernel the display is null, and the loads then pass white (0xFFFFFFFF) as the
    // default vertex colour.
    return kernel_ ? kernel_->GetDisplay() : nullptr;
}

MeshResource KorvelGeometryBaseResource::Describe() const
{
    MeshResource described;
    // The file name is preferred when the resource has one; otherwise the resource name serves as
    // the path.
    std::string path = GetFileName().empty() ? GetName() : GetFileName();
    // A database reaches its files through its name's substitution: the
    // definitions (and the level files of a text description) need the path
    // itself. The lock has just read the file: resolving finds it without
    // opening it a second time.
    if (GetDatabase() && !std::string(GetDatabase()->GetName().c_str()).empty()) {
        std::string resolved;
        // The path is replaced only when Resolve reports success; otherwise the unresolved path is
        // passed on.
        if (Zel::File::Resolve(GetDatabase()->GetName().c_str(), path.c_str(), resolved))
            path = resolved;
    }
    // The missing-name list of the record starts empty; the definition fills it during the load,
    // and the caller copies it into this resource afterwards.
    described.name = path;
    described.priority = static_cast<int>(GetPriority());
    described.allowFallbackMaterials = allowFallbackMaterials_;
    described.database = GetDatabase();
    return described;
}

int KorvelGeometryBaseResource::LoadDefinition(std::unique_ptr<KorvelIndexedMeshDefinition> definition,
                                               Zel::MemoryFile& file)
{
    MeshResource described = Describe();
    Zel::MemoryFile& read = definition->GetFile();
    // The caller's file object is moved into the definition's own file, so the caller's copy is
    // left moved-from.
    read = std::move(file);
    read.SetName(described.name);
    const Zel::DisplayCapabilities* display = Display();
    // The detailed mesh result is remembered separately, because the engine only sees 0 or
    // kLoadFailed.
    lastResult_ = definition->Load(display, materials_, &described, described.name,
                                   display ? display->GetDefaultVertexColour() : 0xFFFFFFFFu);
    // Missing material names are appended even when the load fails, so a failed load can still
    // report which materials it could not find.
    missingMaterialNames_.insert(missingMaterialNames_.end(), described.missingMaterialNames.begin(),
                                 described.missingMaterialNames.end());
    if (lastResult_ != MeshOk) {
        // A failed binary load also drops any earlier definition, so GetDefinition returns null
        // and no instances can be made.
        definition_.reset();
        return kLoadFailed;
    }
    // A successful load replaces any earlier definition.
    definition_ = std::move(definition);
    return 0;
}

std::vector<RefArrayRef<Zel::Material>> KorvelGeometryBaseResource::DrawnMaterials() const
{
    // Returning an empty list lets LoadAll and IsAllLoaded pass the materials check when there is
    // no definition.
    if (!definition_)
        return {};
    return {definition_->GetMaterials()};
}

std::vector<RefArrayRef<Zel::Material>> KorvelIndexedMeshLODResource::DrawnMaterials() const
{
    std::vector<RefArrayRef<Zel::Material>> levels;
    // The cast yields null for a definition that is not a LOD definition, and the result is then
    // an empty list. Otherwise there is one material array per level, so three levels give three
    // arrays.
    if (const auto* lod = dynamic_cast<const KorvelIndexedMeshLODDefinition*>(definition_.get())) {
        for (size_t i = 0; i < lod->GetLevelCount(); ++i)
            levels.push_back(lod->GetLevel(i).materials);
    }
    return levels;
}

uint64_t KorvelIndexedMeshLODResource::CalculateDataSize() const
{
    const auto* lod = dynamic_cast<const KorvelIndexedMeshLODDefinition*>(definition_.get());
    // Without a LOD definition the estimate is 0.
    return lod ? lod->CalculateDataSize() : 0;
}

bool KorvelGeometryBaseResource::LoadAll()
{
    // The material textures are asked to load only after the engine's own LoadAll succeeds.
    if (!Zel::Resource::LoadAll())
        return false;
    for (const RefArrayRef<Zel::Material>& materials : DrawnMaterials()) {
        // Stops at the first material array that cannot load its textures.
        if (!KorvelIndexedMeshInstance::LoadMaterialTextures(materials))
            return false;
    }
    return true;
}

int KorvelGeometryBaseResource::IsAllLoaded() const
{
    // A nonzero engine state is returned unchanged; after that, the first material array with a
    // nonzero state decides the result.
    if (int state = Zel::Resource::IsAllLoaded())
        return state;
    for (const RefArrayRef<Zel::Material>& materials : DrawnMaterials()) {
        if (int state = KorvelIndexedMeshInstance::GetMaterialsLoadState(materials))
            return state;
    }
    return 0;
}

void KorvelGeometryBaseResource::LoadComplete()
{
    // Skipped when there is no definition or the last load failed, so no buffers are built for a
    // failed mesh.
    if (!definition_ || lastResult_ != MeshOk)
        return;
    // Textures are loaded through the texture source, which may be null, and then the chunk
    // buffers are initialised.
    definition_->LoadTextures(textures_);
    definition_->InitChunkBuffers();
}

int KorvelIndexedMeshResource::LoadFile(Zel::MemoryFile& file)
{
    // Cleared at the start of each binary load, so the list holds only this load's missing names.
    ClearMissingMaterialNames();
    // Returns before touching lastResult_ or the definition, so an earlier definition and its
    // result stay in place.
    if (!kernel_)
        return kLoadFailed;
    return LoadDefinition(std::make_unique<KorvelIndexedMeshDefinition>(options_), file);
}

int KorvelIndexedMeshLODResource::LoadFile(Zel::MemoryFile& file)
{
    ClearMissingMaterialNames();
    if (!kernel_)
        return kLoadFailed;
    if (!materials_) {
        // MeshNoMaterialManager is result 5. The earlier definition is dropped here as well.
        lastResult_ = MeshNoMaterialManager;
        definition_.reset();
        return kLoadFailed;
    }
    return LoadDefinition(std::make_unique<KorvelIndexedMeshLODDefinition>(options_), file);
}

int KorvelIndexedMeshLODResource::LoadTxt(const char* text)
{
    // Unlike the binary load, the text load adds to the missing names it has.
    if (!kernel_)
        return kLoadFailed;
    auto definition = std::make_unique<KorvelIndexedMeshLODDefinition>(options_);
    if (!materials_) {
        lastResult_ = MeshNoMaterialManager;
        // Unlike the binary load, a text load without a manager keeps the new, empty definition;
        // lastResult_ still keeps it from making instances.
        definition_ = std::move(definition);
        return kLoadFailed;
    }
    MeshResource described = Describe();
    const Zel::DisplayCapabilities* display = Display();
    // A null text is read as an empty text.
    lastResult_ = definition->LoadTextFrom(text ? text : "", display, materials_, &described, described.name,
                                           display ? display->GetDefaultVertexColour() : 0xFFFFFFFFu);
    missingMaterialNames_.insert(missingMaterialNames_.end(), described.missingMaterialNames.begin(),
                                 described.missingMaterialNames.end());
    // A failed text load keeps what it built for reporting; the remembered
    // result keeps it from making instances.
    definition_ = std::move(definition);
    return lastResult_ == MeshOk ? 0 : kLoadFailed;
}

void KorvelIndexedMeshLODResource::LoadComplete()
{
    if (!definition_ || lastResult_ != MeshOk)
        return;
    // CompleteLoad's result replaces lastResult_, so a failure at completion blocks
    // CreateMeshInstance from then on. The static cast relies on this class's loads installing
    // only LOD definitions.
    lastResult_ = static_cast<KorvelIndexedMeshLODDefinition*>(definition_.get())->CompleteLoad(textures_);
}

int KorvelProgressiveMeshResource::LoadFile(Zel::MemoryFile& file)
{
    ClearMissingMaterialNames();
    if (!kernel_)
        return kLoadFailed;
    // Refinement rewrites indices: the index buffers are dynamic unless the owner chose.
    MeshOptions options = options_;
    // An owner who set dynamicIndexPresent with dynamicIndex 0 keeps static index buffers.
    // Otherwise both bytes become 1 in this copy, and options_ itself is left unchanged.
    if (!options.dynamicIndexPresent) {
        options.dynamicIndex = 1;
        options.dynamicIndexPresent = 1;
    }
    return LoadDefinition(std::make_unique<KorvelProgressiveMeshDefinition>(options), file);
}

KorvelIndexedMeshInstance* KorvelIndexedMeshResource::CreateMeshInstance()
{
    if (!kernel_ || !definition_ || lastResult_ != MeshOk)
        return nullptr;
    const KorvelIndexedMeshDefinition& definition = *definition_;
    // A mesh with no influences, or with no bones per chunk, gets a plain instance built with
    // Init.
    if (definition.GetInfluences().empty() || definition.GetMaxBonesPerChunk() == 0) {
        auto* instance = new KorvelIndexedMeshInstance(kernel_);
        instance->Init(this, definition);
        return instance;
    }
    // A skinned mesh needs a skeleton; without one, no instance is made and null is returned.
    if (!definition.GetSkeleton())
        return nullptr;
    auto* instance = new KorvelDynamicIndexedMeshInstance(kernel_);
    instance->SetUp(this, definition);
    return instance;
}

KorvelIndexedMeshInstance* KorvelIndexedMeshLODResource::CreateMeshInstance()
{
    if (!kernel_ || !definition_ || lastResult_ != MeshOk)
        return nullptr;
    const auto& definition = static_cast<const KorvelIndexedMeshLODDefinition&>(*definition_);
    // Unlike the other two kinds, the LOD kind checks only the influences and not the bones per
    // chunk.
    if (definition.GetInfluences().empty()) {
        auto* instance = new KorvelIndexedMeshLODInstance(kernel_);
        instance->Init(this, definition);
        return instance;
    }
    if (!definition.GetSkeleton())
        return nullptr;
    auto* instance = new KorvelDynamicIndexedMeshLODInstance(kernel_);
    instance->SetUp(this, definition);
    return instance;
}

KorvelIndexedMeshInstance* KorvelProgressiveMeshResource::CreateMeshInstance()
{
    if (!kernel_ || !definition_ || lastResult_ != MeshOk)
        return nullptr;
    const auto& definition = static_cast<const KorvelProgressiveMeshDefinition&>(*definition_);
    // The same choice as the indexed mesh, with progressive instance types.
    if (definition.GetInfluences().empty() || definition.GetMaxBonesPerChunk() == 0) {
        auto* instance = new KorvelProgressiveMeshInstance(kernel_);
        instance->Init(this, definition);
        return instance;
    }
    if (!definition.GetSkeleton())
        return nullptr;
    auto* instance = new KorvelDynamicProgressiveMeshInstance(kernel_);
    instance->SetUp(this, definition);
    return instance;
}

namespace {

template <class T>
Zel::Resource* Make(const char* name, Zel::ResourceDatabase* database)
{
    // With nothrow new, an allocation failure returns null to the registry instead of throwing.
    return new (std::nothrow) T(name, database);
}

}  // namespace

void RegisterMeshResourceTypes()
{
    static std::once_flag once;
    // call_once registers the four types a single time, however often and from however many
    // threads this is called. "korvel.lm" and "korvel.lm.txt" both create the LOD resource class.
    std::call_once(once, [] {
        Zel::RegisterResourceType("korvel.im", Make<KorvelIndexedMeshResource>, sizeof(KorvelIndexedMeshResource));
        Zel::RegisterResourceType("korvel.pm", Make<KorvelProgressiveMeshResource>,
                                  sizeof(KorvelProgressiveMeshResource));
        Zel::RegisterResourceType("korvel.lm", Make<KorvelIndexedMeshLODResource>,
                                  sizeof(KorvelIndexedMeshLODResource));
        Zel::RegisterResourceType("korvel.lm.txt", Make<KorvelIndexedMeshLODResource>,
                                  sizeof(KorvelIndexedMeshLODResource));
    });
}
