// KorvelIndexedMeshLODInstance and its skinned kind: levels copied from the definition, level choice by metric, per-level lighting and skins.
#include "mesh/indexed_mesh_lod_instance.h"

#include <algorithm>
#include <cmath>

#include "zel/display.h"
#include "zel/material.h"
#include "zel/view_point.h"

// Gives a mesh instance several levels of detail: each level's chunk and material arrays come from
// a definition, a camera metric picks the level to draw, and lighting is tracked per level.
// SetLODDefinition, or Init, must run first to fill records_. SetLOD then makes one level the base
// part's current arrays, while Cull or AfterCull choose drawn_, the level that Render and
// RenderGeometry draw. A dirty flag per level, plus dirtyCount_, decides when lighting is
// recomputed and when the changed state is cleared. The dynamic kind copies every chunk, builds
// skins over all levels, refreshes them before each draw and hides bone nodes beyond a distance.
KorvelIndexedMeshLODInstance::KorvelIndexedMeshLODInstance(Zel::RenderKernel* kernel)
    : KorvelIndexedMeshInstance(kernel)
{}

void KorvelIndexedMeshLODInstance::SetLOD(uint32_t index)
{
    // An out-of-range index is ignored, so the current level and the base arrays stay as they
    // were.
    if (index >= records_.size())
        return;
    const MeshLODRecord& record = records_[index];
    // The base part's arrays are taken from the level record, which lets the SameBlock checks
    // below tell whether the two still coincide.
    chunkCount_ = static_cast<uint32_t>(record.chunks.Size());
    chunks_ = record.chunks;
    materials_ = record.materials;
    currentLevel_ = index;
}

// The current level follows the base part only while the base part holds
// its array: while SetDefinition briefly puts the definition's own arrays
// there, no level may take them.
void KorvelIndexedMeshLODInstance::MakeChunkArrayUnique()
{
    // The check must run before the base call, because once the base array is made unique the two
    // blocks no longer match.
    const bool level = currentLevel_ < records_.size() && records_[currentLevel_].chunks.SameBlock(chunks_);
    KorvelIndexedMeshInstance::MakeChunkArrayUnique();
    if (level)
        records_[currentLevel_].chunks = chunks_;
}

void KorvelIndexedMeshLODInstance::MakeMaterialArrayUnique()
{
    const bool level = currentLevel_ < records_.size() && records_[currentLevel_].materials.SameBlock(materials_);
    KorvelIndexedMeshInstance::MakeMaterialArrayUnique();
    if (level)
        records_[currentLevel_].materials = materials_;
}

// Returns the first matching entry's level, or -1 when no name matches.
int32_t KorvelIndexedMeshLODInstance::FindNamedIndex(const std::string& name) const
{
    for (const NamedLevel& named : names_) {
        if (named.name == name)
            return named.level;
    }
    return -1;
}

void KorvelIndexedMeshLODInstance::UnshareRecordChunks(uint32_t r)
{
    MeshLODRecord& record = records_[r];
    // MakeUnique runs at most once, and only when a flagged chunk is found, so a level with no
    // ChunkFlagUnshared chunks keeps its array as taken from the definition.
    bool unique = false;
    for (size_t j = 0; j < record.chunks.Size(); ++j) {
        if ((record.chunks[j]->GetFlags() & ChunkFlagUnshared) == 0)
            continue;
        if (!unique) {
            record.chunks.MakeUnique();
            unique = true;
        }
        Zel::GeometryChunk* copy = CopyGeometryChunk(*record.chunks[j]);
        record.chunks.Set(j, copy);
        // The copy's own reference is dropped once the array slot holds it.
        copy->ReleaseReference();
    }
}

void KorvelIndexedMeshLODInstance::SetLODDefinition(const KorvelIndexedMeshLODDefinition& definition)
{
    // The switch distances must be set before the final SetLOD, whose fallback index is read from
    // distances_.
    Zel::ObjectLOD::Init(definition.GetSwitchDistances(), definition.GetCalcPoint());
    names_ = definition.GetNamedLevels();
    SetTuning(definition.GetOffset(), definition.GetMultiplier());
    drawMinimum_ = definition.GetRenderCutOff();
    attachmentDistance_ = definition.GetAttachmentCutOff();
    records_.clear();
    dirty_.clear();
    for (size_t i = 0; i < definition.GetLevelCount(); ++i) {
        records_.push_back(definition.GetLevel(i));
        // Every new level starts dirty, and dirtyCount_ below matches this, so each level is lit
        // once before ClearLightingChanged can run.
        dirty_.push_back(true);
        UnshareRecordChunks(static_cast<uint32_t>(i));
    }
    dirtyCount_ = static_cast<uint32_t>(records_.size());
    Zel::LightTarget::SetUpdateLighting(true);
    SetDefinition(definition);
    int32_t collision = FindNamedIndex("collision");
    uint32_t last = distances_.empty() ? 0 : static_cast<uint32_t>(distances_.size() - 1);
    // A level named "collision" wins; otherwise the last switch distance is used. With four
    // distances and no such name, this is SetLOD(3), which does nothing if fewer than four records
    // exist.
    SetLOD(collision >= 0 ? static_cast<uint32_t>(collision) : last);
    drawn_ = 0;
}

void KorvelIndexedMeshLODInstance::Init(Zel::Resource* resource, const KorvelIndexedMeshLODDefinition& definition)
{
    SetResource(resource);
    SetLODDefinition(definition);
    // This runs after SetLODDefinition because recordBones_ is sized from records_.
    AttachRecordBones(definition.GetSkeleton());
    definition.AddAttachmentPoints(*this);
    // This runs last, so the names are looked up once the attachment points are in place.
    FindHiddenNodes(definition.GetCullAttachmentNames());
}

void KorvelIndexedMeshLODInstance::AttachRecordBones(const Zel::ParticleBone* skeleton)
{
    skeleton_ = AddSkeletonCopy(skeleton);
    // Each level starts with an empty bone list, and the lists stay empty when no skeleton copy is
    // made.
    recordBones_.assign(records_.size(), {});
    for (size_t i = 0; skeleton_ && i < records_.size(); ++i)
        recordBones_[i] = FindBoneParticles(skeleton_, records_[i].chunkBoneNames);
}

void KorvelIndexedMeshLODInstance::FindHiddenNodes(const std::vector<std::string>& names)
{
    hiddenNodes_.clear();
    hiddenParticles_.clear();
    for (const std::string& nodeName : names) {
        // hiddenNodes_ and hiddenParticles_ are parallel: index i holds the name and flag for one
        // node and its particle, which may be null when the name is not found.
        hiddenNodes_.emplace_back(nodeName, false);
        hiddenParticles_.push_back(FindByName(nodeName));
    }
}

void KorvelIndexedMeshLODInstance::HideFarNodes(float metric)
{
    for (size_t i = 0; i < hiddenNodes_.size(); ++i) {
        // A node is hidden only when the metric is strictly beyond the attachment distance. With a
        // distance of 50, a metric of 50 shows the node and 60 hides it. The flag is kept even
        // when the particle is null.
        hiddenNodes_[i].second = attachmentDistance_ < metric;
        if (hiddenParticles_[i])
            hiddenParticles_[i]->SetHidden(hiddenNodes_[i].second);
    }
}

bool KorvelIndexedMeshLODInstance::Cull(float rawMetric)
{
    float metric = FindLOD(rawMetric);
    HideFarNodes(metric);
    // A fully transparent instance is culled, but the nodes have already been hidden or shown for
    // this metric.
    if (opacity_ <= 0)
        return false;
    if (!locked_) {
        uint32_t level = FindLODIndex(metric);
        // A level index outside records_ falls back to level 0.
        drawn_ = level < records_.size() ? level : 0;
    }
    // This returns true when the metric is at least drawMinimum_. With a cut-off of 10, a metric
    // of 5 is culled.
    return !(drawMinimum_ > metric);
}

float KorvelIndexedMeshLODInstance::MeasureLOD(const Zel::ViewPoint& viewpoint, float grow) const
{
    Zel::BoundingSphere sphere = GetGlobalBoundingSphere(true);
    float radius = sphere.radius + grow;
    const Zel::Vector3& camera = viewpoint.GetCameraPosition();
    float squared = 0;
    for (int k = 0; k < 3; ++k)
        squared += (camera[k] - sphere.centre[k]) * (camera[k] - sphere.centre[k]);
    // Example: with a distance of 10, a radius of 3 and a grow of 5, the grown radius is 8. Mode 1
    // gives 2 (the near surface, never below 0), mode 2 gives 18 (the far surface), and any other
    // mode gives 10.
    float distance = std::sqrt(squared);
    if (calcPoint_ == 1)
        return std::max(0.0f, distance - radius);
    return calcPoint_ == 2 ? distance + radius : distance;
}

void KorvelIndexedMeshLODInstance::BeforeCull(Zel::ViewPoint& viewpoint, const Zel::Matrix4& /*matrix*/)
{
    // The sphere is grown by 5 here. The result is kept for AfterCull, which reads it instead of
    // measuring again.
    cullMetric_ = FindLOD(MeasureLOD(viewpoint, 5.0f));
    HideFarNodes(cullMetric_);
}

void KorvelIndexedMeshLODInstance::AfterCull(Zel::ViewPoint& viewpoint, const Zel::Matrix4& matrix)
{
    const float metric = cullMetric_;
    // Resetting the last culled frame makes the check below fail on any frame whose number is not
    // 0, so a transparent instance is never added.
    if (opacity_ <= 0)
        SetLastCulledFrame(0);
    if (GetLastCulledFrame() != viewpoint.GetFrameNumber())
        return;
    if (!locked_) {
        uint32_t level = FindLODIndex(metric);
        drawn_ = level < records_.size() ? level : 0;
    }
    if (drawMinimum_ > metric || drawn_ >= records_.size())
        return;
    const MeshLODRecord& record = records_[drawn_];
    // Only the drawn level's materials are activated, and null slots are skipped.
    for (size_t i = 0; i < record.materials.Size(); ++i) {
        if (record.materials[i])
            record.materials[i]->Activate(-1);
    }
    viewpoint.Add(this, matrix);
    // The matrix is kept only when the instance was added to the viewpoint.
    storedMatrix_ = matrix;
}

void KorvelIndexedMeshLODInstance::Render(Zel::Display* display, const Zel::Viewport& viewport, Zel::Matrix4 matrix)
{
    // The matrix is taken by value, so the scaling only affects this call.
    ApplyScale(matrix);
    // Lighting follows GetLevel(), not drawn_, and is only recomputed when that level is dirty.
    UpdateLODLighting(display, viewport, matrix, GetLevel(), false);
    if (drawn_ >= records_.size())
        return;
    const MeshLODRecord& record = records_[drawn_];
    // Levels set up without Init have no bone nodes: their chunks ride the instance.
    static const std::vector<Zel::Particle*> kNoBones;
    CacheChunks(display, viewport, matrix, static_cast<uint32_t>(record.chunks.Size()), record.chunks, record.materials,
                drawn_ < recordBones_.size() ? recordBones_[drawn_] : kNoBones);
}

void KorvelIndexedMeshLODInstance::RenderGeometry(Zel::Display* display, const Zel::Viewport& viewport,
                                                  const Zel::Matrix4& matrix, bool lighting)
{
    // Nothing is drawn when no level is chosen or no records exist.
    if (drawn_ < records_.size())
        DrawChunks(display, viewport, matrix, lighting, static_cast<uint32_t>(records_[drawn_].chunks.Size()),
                   records_[drawn_].chunks, records_[drawn_].materials);
}

void KorvelIndexedMeshLODInstance::SetOpacity(float opacity)
{
    opacity_ = opacity;
    // Only levels that have both a record and a switch distance get the new opacity on their
    // chunks.
    for (size_t r = 0; r < records_.size() && r < distances_.size(); ++r) {
        for (size_t j = 0; j < records_[r].chunks.Size(); ++j)
            records_[r].chunks[j]->SetOpacity(opacity);
    }
    Zel::Particle::SetOpacity(opacity);
}

bool KorvelIndexedMeshLODInstance::UpdateLODLighting(Zel::Display* display, const Zel::Viewport& viewport,
                                                     const Zel::Matrix4& matrix, uint32_t level, bool force)
{
    if (level >= records_.size())
        return false;
    const MeshLODRecord& record = records_[level];
    bool dirty = level < dirty_.size() && dirty_[level];
    // A forced update of a clean level recomputes the lighting but leaves the flags and the
    // counter alone.
    if (!dirty && !force)
        return false;
    CalculateLighting(display, viewport, matrix, static_cast<uint32_t>(record.chunks.Size()), record.chunks.Data(),
                      record.materials.Data());
    if (dirty) {
        dirty_[level] = false;
        // The counter is only decremented above zero, so it cannot wrap. With three dirty levels,
        // the third one cleaned calls ClearLightingChanged.
        if (dirtyCount_ > 0 && --dirtyCount_ == 0)
            ClearLightingChanged();
    }
    return true;
}

bool KorvelIndexedMeshLODInstance::UpdateLODLighting(uint32_t level, bool force)
{
    // This lights with no display, an empty viewport and the identity matrix.
    return UpdateLODLighting(nullptr, Zel::Viewport(), Zel::Matrix4::Identity(), level, force);
}

void KorvelIndexedMeshLODInstance::UpdateAllLODLighting(Zel::Display* display, const Zel::Viewport& viewport,
                                                        const Zel::Matrix4& matrix, bool all, bool force)
{
    // With all set, the count follows the switch distances; levels with no record are skipped by
    // the callee.
    size_t count = all ? distances_.size() : records_.size();
    for (size_t level = 0; level < count; ++level)
        UpdateLODLighting(display, viewport, matrix, static_cast<uint32_t>(level), force);
}

void KorvelIndexedMeshLODInstance::UpdateLighting(Zel::Display* display, const Zel::Viewport& viewport,
                                                  const Zel::Matrix4& matrix, bool force)
{
    // This lights the level chosen by SetLOD, which can differ from drawn_.
    UpdateLODLighting(display, viewport, matrix, currentLevel_, force);
}

void KorvelIndexedMeshLODInstance::SetUpdateLighting(bool value)
{
    dirty_.assign(records_.size(), value);
    Zel::LightTarget::SetUpdateLighting(value);
    // The counter matches the flags: all levels are pending or none are.
    dirtyCount_ = value ? static_cast<uint32_t>(records_.size()) : 0;
}

void KorvelIndexedMeshLODInstance::CopyLodInto(KorvelIndexedMeshLODInstance& target) const
{
    CopyInto(target);
    // The ObjectLOD part is assigned after CopyInto, so the switch state comes from this instance.
    static_cast<Zel::ObjectLOD&>(target) = *this;
    target.names_ = names_;
    target.locked_ = locked_;
    target.dirtyCount_ = dirtyCount_;
    target.dirty_ = dirty_;
    // The base LightTarget call is used so the override does not overwrite the dirty_ flags just
    // copied.
    target.Zel::LightTarget::SetUpdateLighting(IsLightingChanged());
    target.records_ = records_;
    for (uint32_t i = 0; i < target.records_.size(); ++i)
        target.UnshareRecordChunks(i);
    // SetLOD must follow the record copy so the target's base arrays come from its own records.
    target.SetLOD(currentLevel_);
    target.drawn_ = 0;
    target.AttachRecordBones(skeleton_);
    std::vector<std::string> hidden;
    for (const auto& node : hiddenNodes_)
        hidden.push_back(node.first);
    // Names are looked up again on the target so its particles are its own; every hidden flag
    // restarts false.
    target.FindHiddenNodes(hidden);
}

KorvelIndexedMeshInstance* KorvelIndexedMeshLODInstance::CreateInstance() const
{
    auto* copy = new KorvelIndexedMeshLODInstance(kernel_);
    CopyLodInto(*copy);
    return copy;
}

KorvelDynamicIndexedMeshLODInstance::KorvelDynamicIndexedMeshLODInstance(Zel::RenderKernel* kernel)
    : KorvelIndexedMeshLODInstance(kernel)
{}

void KorvelDynamicIndexedMeshLODInstance::SetUp(Zel::Resource* resource,
                                                const KorvelIndexedMeshLODDefinition& definition)
{
    KorvelIndexedMeshLODInstance::Init(resource, definition);
    // The animation cut-off is read after Init, which resets the LOD state.
    boneHideDistance_ = definition.GetAnimationCutOff();
    // Every level's chunks are the instance's own before the bones are
    // built: software levels rewrite their positions, and display-skinned
    // chunks point at our bones.
    for (uint32_t i = 0; i < records_.size(); ++i) {
        records_[i].chunks.MakeUnique();
        for (size_t j = 0; j < records_[i].chunks.Size(); ++j) {
            Zel::GeometryChunk* copy = CopyGeometryChunk(*records_[i].chunks[j]);
            records_[i].chunks.Set(j, copy);
            copy->ReleaseReference();
        }
    }
    // The skins are built over the records after their chunks have been replaced.
    BuildFromLODDefinition(definition.GetInfluences(), definition.GetAllBoneLevelWeights(), records_);
    for (const NamedLevel& named : names_) {
        // Only animated levels that exist are kept, and each level is listed once.
        if (!named.animated || named.level < 0 || static_cast<uint32_t>(named.level) >= records_.size())
            continue;
        uint32_t level = static_cast<uint32_t>(named.level);
        if (std::find(keepAnimated_.begin(), keepAnimated_.end(), level) == keepAnimated_.end())
            keepAnimated_.push_back(level);
    }
    // SetLOD runs again so the base arrays point at the chunks copied above, not at the ones Init
    // set.
    SetLOD(currentLevel_);
    AttachSkeleton(skeleton_);
}

void KorvelDynamicIndexedMeshLODInstance::AfterCull(Zel::ViewPoint& viewpoint, const Zel::Matrix4& matrix)
{
    KorvelIndexedMeshLODInstance::AfterCull(viewpoint, matrix);
    // A locked level still leaves the engine the metric of the plain sphere.
    if (locked_)
        FindLOD(MeasureLOD(viewpoint, 0));
}

void KorvelDynamicIndexedMeshLODInstance::Render(Zel::Display* display, const Zel::Viewport& viewport,
                                                 Zel::Matrix4 matrix)
{
    // Skins are refreshed before drawing. Without a display, frame 0 is passed.
    UpdateSkins(display ? display->GetFrameNumber() : 0);
    KorvelIndexedMeshLODInstance::Render(display, viewport, matrix);
}

void KorvelDynamicIndexedMeshLODInstance::RenderGeometry(Zel::Display* display, const Zel::Viewport& viewport,
                                                         const Zel::Matrix4& matrix, bool lighting)
{
    UpdateSkins(display ? display->GetFrameNumber() : 0);
    KorvelIndexedMeshLODInstance::RenderGeometry(display, viewport, matrix, lighting);
}

void KorvelDynamicIndexedMeshLODInstance::ShowOrHideBoneNodes(bool hidden)
{
    boneNodesHidden_ = hidden;
    for (const auto& child : GetChildren()) {
        const std::string& childName = child->name;
        // Only children named "b." plus at least one more character are changed, such as "b.arm"
        // but not "b.", and those already in the wanted state are skipped.
        if (childName.size() <= 2 || childName.compare(0, 2, "b.") != 0 || child->IsHidden() == hidden)
            continue;
        for (Zel::Particle* node : child->EnumerateParticles())
            node->SetHidden(hidden);
    }
}

void KorvelDynamicIndexedMeshLODInstance::UpdateSkins(uint32_t frame)
{
    float b = GetMetric(), c = GetMargin(), h = boneHideDistance_;
    // The margin gives a dead band. With h = 100 and c = 10, a metric of 115 sets value 2 and
    // hides the bone nodes, 85 clears it and shows them, and 95 changes nothing.
    if (b - c > h) {
        flags_ |= 2;
        ShowOrHideBoneNodes(true);
    } else if (b + c < h) {
        flags_ &= static_cast<uint8_t>(~2u);
        ShowOrHideBoneNodes(false);
    }
    // Skinning runs only while value 1 or value 2 is set, and value 1 is cleared each time it
    // runs.
    if ((flags_ & 3) == 0)
        return;
    flags_ &= static_cast<uint8_t>(~1u);
    uint32_t level = GetLevel();
    if (drawn_ < records_.size()) {
        const MeshLODRecord& record = records_[drawn_];
        UpdateSkin(static_cast<uint32_t>(record.chunks.Size()), record.chunks, frame, level);
    }
    for (uint32_t keep : keepAnimated_) {
        // Kept animated levels are skinned too, except the one equal to GetLevel().
        if (keep != level && keep < records_.size())
            UpdateSkin(static_cast<uint32_t>(records_[keep].chunks.Size()), records_[keep].chunks, frame, keep);
    }
}

KorvelIndexedMeshInstance* KorvelDynamicIndexedMeshLODInstance::CreateInstance() const
{
    auto* copy = new KorvelDynamicIndexedMeshLODInstance(kernel_);
    CopyLodInto(*copy);
    copy->CopyInfluenceMesh(*this);
    copy->boneHideDistance_ = boneHideDistance_;
    // Only value 1 is taken from the source; the copy's other flag values stay.
    copy->flags_ = static_cast<uint8_t>((copy->flags_ & ~1u) | (flags_ & 1u));
    copy->keepAnimated_ = keepAnimated_;
    copy->AttachSkeleton(copy->skeleton_);
    for (uint32_t i = 0; i < copy->records_.size(); ++i) {
        MeshLODRecord& record = copy->records_[i];
        record.chunks.MakeUnique();
        for (size_t j = 0; j < record.chunks.Size(); ++j) {
            // Chunks flagged ChunkFlagRefused keep the slot copied from the source; all others get
            // a fresh copy.
            if ((record.chunks[j]->GetFlags() & ChunkFlagRefused) != 0)
                continue;
            Zel::GeometryChunk* chunk = CopyGeometryChunk(*record.chunks[j]);
            record.chunks.Set(j, chunk);
            chunk->ReleaseReference();
        }
        // The copied slots still point at this instance's bones.
        copy->AssignBoneMatrices(static_cast<uint32_t>(record.chunks.Size()), record.chunks);
    }
    // This runs again because CopyLodInto pointed the base arrays at chunks that have since been
    // replaced.
    copy->SetLOD(currentLevel_);
    return copy;
}
