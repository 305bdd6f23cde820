// KorvelProgressiveMeshInstance: private index arrays, and refining and coarsening by whole levels with 16-bit index edits.
#include "mesh/progressive_mesh_instance.h"

#include "zel/display.h"

KorvelProgressiveMeshInstance::KorvelProgressiveMeshInstance(Zel::RenderKernel* kernel)
    : KorvelIndexedMeshInstance(kernel)
{}

// Every chunk index is made this instance's own, so the index and count edits of ApplyLevel reach
// no other instance.
void KorvelProgressiveMeshInstance::MakeEveryChunkUnique()
{
    MakeChunkArrayUnique();
    for (uint32_t i = 0; i < chunkCount_; ++i)
        MakeChunkUnique(i);
}

KorvelIndexedMeshInstance* KorvelProgressiveMeshInstance::CreateInstance() const
{
    auto* copy = new KorvelProgressiveMeshInstance(kernel_);
    CopyProgressiveInto(*copy);
    return copy;
}

void KorvelProgressiveMeshInstance::CopyProgressiveInto(KorvelProgressiveMeshInstance& copy) const
{
    CopyInto(copy);
    copy.progressive_ = progressive_;
    // The copy keeps the same current level and its chunks already hold that level's counts and
    // index entries, since they are copied before being made unique.
    Zel::ScalableDetail::InitInstance(copy);
    // Edits change index entries and counts: no two instances share a chunk.
    copy.MakeEveryChunkUnique();
}

void KorvelProgressiveMeshInstance::SetProgressiveDefinition(const KorvelProgressiveMeshDefinition& definition)
{
    SetDefinition(definition);
    progressive_ = &definition;
    MakeEveryChunkUnique();
    size_t levels = definition.GetLevels().size();
    Zel::ScalableDetail::Init(definition.GetFullDetailFaceCount());
    // Instances start at full detail: with five levels the current level becomes 4, matching the
    // order the definition checks its counts in; with no levels it stays 0.
    SetCurrentLevel(levels > 0 ? static_cast<uint32_t>(levels - 1) : 0);
}

// These are the chunk's moving counts, not its array sizes: after coarsening a chunk of 100 faces
// by 20, it answers 80 faces and 240 indices.
KorvelProgressiveMeshInstance::DrawCounts KorvelProgressiveMeshInstance::GetDrawCounts(uint32_t chunk) const
{
    const Zel::GeometryChunk& drawn = *chunks_[chunk];
    return {drawn.GetVertexCount(), drawn.GetFaceCount(), drawn.GetIndexCount()};
}

void KorvelProgressiveMeshInstance::Init(Zel::Resource* resource, const KorvelProgressiveMeshDefinition& definition)
{
    SetResource(resource);
    // The definition is set before the skeleton and points are added, so those are added to chunks
    // already unique to this instance.
    SetProgressiveDefinition(definition);
    AddSkeletonAndPoints(definition);
}

// Sign +1 applies a level's edits and -1 undoes them; a level's edits take the mesh from the level
// below to that level, so level 0's own edits are never applied.
void KorvelProgressiveMeshInstance::ApplyLevel(uint32_t level, int sign)
{
    const auto& levels = progressive_->GetLevels();
    const auto& chunkEdits = progressive_->GetChunkEdits();
    const auto& edits = progressive_->GetIndexEdits();
    const auto& positions = progressive_->GetIndexPositions();
    const KorvelProgressiveMeshDefinition::Level& record = levels[level];
    for (uint32_t c = 0; c < record.chunkEditCount; ++c) {
        const auto& chunkEdit = chunkEdits[record.firstChunkEdit + c];
        // A chunk edit naming a chunk this instance does not have is skipped rather than indexed.
        if (chunkEdit.chunk < 0 || static_cast<uint32_t>(chunkEdit.chunk) >= chunkCount_)
            continue;
        Zel::GeometryChunk* chunk = chunks_[static_cast<uint32_t>(chunkEdit.chunk)];
        uint16_t* indices = chunk->GetIndices();
        for (uint32_t e = 0; e < chunkEdit.editCount; ++e) {
            const auto& edit = edits[chunkEdit.firstEdit + e];
            // The chunk's own counts are what a draw covers: its arrays keep
            // their full-detail size, and the counts move within them.
            const auto moved = [sign](uint32_t count, int64_t delta) {
                // Counts are clamped at zero: a chunk at 10 faces with a face delta of 20 under
                // sign -1 draws 0 faces, not a wrapped count.
                int64_t value = int64_t{count} + int64_t{sign} * delta;
                return static_cast<uint32_t>(value < 0 ? 0 : value);
            };
            chunk->SetDrawnCounts(moved(chunk->GetVertexCount(), edit.vertexDelta),
                                  moved(chunk->GetFaceCount(), edit.faceDelta),
                                  moved(chunk->GetIndexCount(), 3 * int64_t{edit.faceDelta}));
            // 16-bit arithmetic: an entry that passes 65535 wraps, and the
            // opposite edit brings it back exactly.
            uint16_t delta = static_cast<uint16_t>(static_cast<uint64_t>(int64_t{sign} * edit.indexDelta) & 0xFFFFu);
            for (uint32_t n = 0; n < edit.positionCount && indices; ++n) {
                uint32_t at = static_cast<uint32_t>(positions[edit.firstPosition + n]);
                // Positions past the chunk's index capacity are skipped, so a bad position cannot
                // write past the array.
                if (at < chunk->GetIndexCapacity())
                    indices[at] = static_cast<uint16_t>(indices[at] + delta);
            }
            // The total face count moves by each edit's face delta, which is what RefineToFaces
            // and CoarsenToFaces compare against.
            SetFaceCount(static_cast<uint32_t>(int64_t{GetTotalFaces()} + int64_t{sign} * edit.faceDelta));
        }
    }
}

void KorvelProgressiveMeshInstance::RefineToFaces(uint32_t wanted)
{
    if (!progressive_ || progressive_->GetLevels().empty())
        return;
    // Refining may overshoot: at 80 faces wanting 90, a level adding 20 faces is applied and
    // leaves 100.
    while (GetTotalFaces() < wanted && GetCurrentLevel() + 1 < progressive_->GetLevels().size()) {
        SetCurrentLevel(GetCurrentLevel() + 1);
        ApplyLevel(GetCurrentLevel(), +1);
    }
}

void KorvelProgressiveMeshInstance::CoarsenToFaces(uint32_t wanted)
{
    if (!progressive_ || progressive_->GetLevels().empty() || GetTotalFaces() <= wanted)
        return;
    const auto& levels = progressive_->GetLevels();
    const auto& chunkEdits = progressive_->GetChunkEdits();
    const auto& edits = progressive_->GetIndexEdits();
    // Each level's total face delta is summed before it is undone, and a level that would drop
    // below the wanted count is left in place: at 100 faces wanting 85, a 20-face level stays,
    // while a 10-face level is removed and leaves 90.
    while (GetCurrentLevel() > 0) {
        int64_t delta = 0;
        const auto& record = levels[GetCurrentLevel()];
        for (uint32_t c = 0; c < record.chunkEditCount; ++c) {
            const auto& chunkEdit = chunkEdits[record.firstChunkEdit + c];
            for (uint32_t e = 0; e < chunkEdit.editCount; ++e)
                delta += edits[chunkEdit.firstEdit + e].faceDelta;
        }
        if (int64_t{GetTotalFaces()} - delta < int64_t{wanted})
            return;
        ApplyLevel(GetCurrentLevel(), -1);
        SetCurrentLevel(GetCurrentLevel() - 1);
        if (GetTotalFaces() <= wanted)
            return;
    }
}

KorvelDynamicProgressiveMeshInstance::KorvelDynamicProgressiveMeshInstance(Zel::RenderKernel* kernel)
    : KorvelProgressiveMeshInstance(kernel)
{}

void KorvelDynamicProgressiveMeshInstance::SetUp(Zel::Resource* resource,
                                                 const KorvelProgressiveMeshDefinition& definition)
{
    // Skinning is set up after the definition, once the chunks are this instance's own.
    SetResource(resource);
    SetProgressiveDefinition(definition);
    // The chunks are this instance's own already: their slots may point at our bones.
    SetUpSkinning(definition, *this, chunkCount_, chunks_);
    definition.AddAttachmentPoints(*this);
}

KorvelIndexedMeshInstance* KorvelDynamicProgressiveMeshInstance::CreateInstance() const
{
    auto* copy = new KorvelDynamicProgressiveMeshInstance(kernel_);
    // The progressive copy comes first so the skinning is copied onto chunks already unique to the
    // copy.
    CopyProgressiveInto(*copy);
    copy->CopySkinning(*this, *copy);
    // The copied chunks still point at this instance's bones.
    copy->AssignBoneMatrices(copy->chunkCount_, copy->chunks_);
    return copy;
}

void KorvelDynamicProgressiveMeshInstance::UpdateSkin(uint32_t frame)
{
    // Skinning runs over every chunk at its current drawn counts for the given frame.
    KorvelInfluenceMesh::UpdateSkin(chunkCount_, chunks_, frame, 0);
}

void KorvelDynamicProgressiveMeshInstance::Render(Zel::Display* display, const Zel::Viewport& viewport,
                                                  Zel::Matrix4 matrix)
{
    // The skin is brought up to date before each draw; with no display the frame number passed is
    // 0.
    UpdateSkin(display ? display->GetFrameNumber() : 0);
    KorvelProgressiveMeshInstance::Render(display, viewport, matrix);
}

void KorvelDynamicProgressiveMeshInstance::RenderGeometry(Zel::Display* display, const Zel::Viewport& viewport,
                                                          const Zel::Matrix4& matrix, bool lighting)
{
    // Geometry-only draws update the skin the same way, so they never draw stale skinned vertices.
    UpdateSkin(display ? display->GetFrameNumber() : 0);
    KorvelProgressiveMeshInstance::RenderGeometry(display, viewport, matrix, lighting);
}
