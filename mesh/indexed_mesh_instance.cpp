// KorvelIndexedMeshInstance: sharing and copying chunks, scale and bounds, the corner rule, face queries and ray tests.
#include "mesh/indexed_mesh_instance.h"

#include <cmath>
#include <cstring>

#include "mesh/kv_axis_box_tree.h"
#include "mesh/overlapped_resource_system.h"
#include "mesh/triangle_tests.h"
#include "zel/resource.h"

// Only the kernel is set; chunks, materials and bounds come later from SetDefinition or CopyInto.
KorvelIndexedMeshInstance::KorvelIndexedMeshInstance(Zel::RenderKernel* kernel) : kernel_(kernel) {}

KorvelIndexedMeshInstance::~KorvelIndexedMeshInstance()
{
    // Going through SetResource undoes the unlock-and-release pair for any resource still held.
    SetResource(nullptr);
}

// The old resource is unlocked before its reference is released. The new one is referenced before
// it is locked, so a lock is never held without a reference.
void KorvelIndexedMeshInstance::SetResource(Zel::Resource* resource)
{
    if (resource_) {
        resource_->Unlock();
        resource_->ReleaseReference();
    }
    resource_ = resource;
    if (resource_) {
        resource_->AddReference();
        resource_->Lock();
    }
}

KorvelIndexedMeshInstance* KorvelIndexedMeshInstance::CreateInstance() const
{
    // Allocated with new and returned raw, so the caller owns the copy.
    auto* copy = new KorvelIndexedMeshInstance(kernel_);
    CopyInto(*copy);
    return copy;
}

// The chunk and material arrays are assigned, not copied, so both instances start on the same
// blocks. Opacity is set both in the field and on the Particle base. Unshared chunks are
// duplicated last, once chunks_ and chunkCount_ are in place.
void KorvelIndexedMeshInstance::CopyInto(KorvelIndexedMeshInstance& target) const
{
    target.chunks_ = chunks_;
    target.materials_ = materials_;
    target.chunkCount_ = chunkCount_;
    memcpy(target.definitionBounds_, definitionBounds_, sizeof definitionBounds_);
    target.opacity_ = opacity_;
    target.Zel::Particle::SetOpacity(opacity_);
    memcpy(target.scale_, scale_, sizeof scale_);
    target.scaled_ = scaled_;
    target.kernel_ = kernel_;
    target.definition_ = definition_;
    target.name = name;
    target.SetResource(resource_);
    target.DuplicateUnsharedChunks();
}

// The array is made unique only if some chunk carries ChunkFlagUnshared, and at most once. Each
// flagged chunk then gets its own copy, while the other chunks stay shared.
void KorvelIndexedMeshInstance::DuplicateUnsharedChunks()
{
    bool unique = false;
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        if ((chunks_[i]->GetFlags() & ChunkFlagUnshared) == 0)
            continue;
        if (!unique) {
            MakeChunkArrayUnique();
            unique = true;
        }
        MakeChunkUnique(i);
    }
}

// definition_ keeps the definition's address for later use by TestCollisionGeometry.
// definitionBounds_ holds the maximum in slots 0 to 2 and the minimum in slots 3 to 5. localBox_
// must be set before UpdateBoundingVolume reads it.
void KorvelIndexedMeshInstance::SetDefinition(const KorvelIndexedMeshDefinition& definition)
{
    definition_ = &definition;
    chunkCount_ = static_cast<uint32_t>(definition.GetChunkCount());
    chunks_ = definition.GetChunks();
    materials_ = definition.GetMaterials();
    textureDetail_ = definition.GetTexelScale();
    memcpy(definitionBounds_, definition.GetBoundsMax(), 12);
    memcpy(definitionBounds_ + 3, definition.GetBoundsMin(), 12);
    localBox_ = definition.GetOrientedBox();
    definition.AddReferencePoints(*this);
    name = definition.GetName();
    UpdateBoundingVolume();
    DuplicateUnsharedChunks();
}

// The order matters: AddSkeletonAndPoints loops over chunkCount_, which SetDefinition sets.
void KorvelIndexedMeshInstance::Init(Zel::Resource* resource, const KorvelIndexedMeshDefinition& definition)
{
    SetResource(resource);
    SetDefinition(definition);
    AddSkeletonAndPoints(definition);
}

// boneParticles_ is cleared first, so a second call does not keep earlier bones. Without a
// skeleton it stays empty. The list of bone names has one entry per chunk, taken by chunk index.
void KorvelIndexedMeshInstance::AddSkeletonAndPoints(const KorvelIndexedMeshDefinition& definition)
{
    boneParticles_.clear();
    Zel::ParticleBone* skeleton = AddSkeletonCopy(definition.GetSkeleton());
    if (skeleton) {
        std::vector<std::string> boneNames;
        for (uint32_t i = 0; i < chunkCount_; ++i)
            boneNames.push_back(definition.GetChunkBoneName(static_cast<int>(i)));
        boneParticles_ = FindBoneParticles(skeleton, boneNames);
    }
    definition.AddAttachmentPoints(*this);
}

void KorvelIndexedMeshInstance::MakeChunkArrayUnique()
{
    chunks_.MakeUnique();
}

void KorvelIndexedMeshInstance::MakeMaterialArrayUnique()
{
    materials_.MakeUnique();
}

// An out-of-range index does nothing. Otherwise the chunk's copy replaces it through StoreChunk.
void KorvelIndexedMeshInstance::MakeChunkUnique(uint32_t index)
{
    if (index >= chunkCount_ || index >= chunks_.Size())
        return;
    StoreChunk(index, CopyGeometryChunk(*chunks_[index]));
}

// Refuses a null chunk, one flagged refused, one carrying influence matrices, or an instance with
// no chunk array. An unshared chunk is appended as a copy, and the copy's own reference is
// released once appended.
bool KorvelIndexedMeshInstance::AddChunk(Zel::GeometryChunk* chunk, Zel::Material* material)
{
    if (!chunk || (chunk->GetFlags() & ChunkFlagRefused) != 0 || !chunk->GetInfluenceMatrices().empty() ||
        chunks_.IsNull())
        return false;
    if ((chunk->GetFlags() & ChunkFlagUnshared) != 0) {
        Zel::GeometryChunk* copy = CopyGeometryChunk(*chunk);
        AppendChunk(copy, material);
        copy->ReleaseReference();
    } else {
        AppendChunk(chunk, material);
    }
    return true;
}

void KorvelIndexedMeshInstance::AppendChunk(Zel::GeometryChunk* chunk, Zel::Material* material)
{
    // New arrays: whoever shares the old ones keeps them as they were.
    RefArrayRef<Zel::GeometryChunk> chunks;
    RefArrayRef<Zel::Material> materials;
    chunks.Allocate(chunkCount_ + 1);
    materials.Allocate(chunkCount_ + 1);
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        chunks.PushBack(chunks_[i]);
        // A material array shorter than the chunk array is padded with null so indices stay
        // aligned. With 3 chunks and 2 materials, the new arrays hold 4 entries: material slot 2
        // is null and slot 3 is the new material.
        materials.PushBack(i < materials_.Size() ? materials_[i] : nullptr);
    }
    chunks.PushBack(chunk);
    materials.PushBack(material);
    chunks_ = chunks;
    materials_ = materials;
    ++chunkCount_;
}

// The incoming chunk is not stored itself; the joined result replaces the chunk at index.
bool KorvelIndexedMeshInstance::MergeChunk(Zel::GeometryChunk* chunk, uint32_t index)
{
    if (!chunk || (chunk->GetFlags() & ChunkFlagRefused) != 0 || !chunk->GetInfluenceMatrices().empty())
        return false;
    Zel::GeometryChunk* joined = JoinChunk(chunk, index);
    if (!joined)
        return false;
    StoreChunk(index, joined);
    return true;
}

Zel::GeometryChunk* KorvelIndexedMeshInstance::JoinChunk(Zel::GeometryChunk* chunk, uint32_t index) const
{
    if (!chunk || index >= chunkCount_ || index >= chunks_.Size())
        return nullptr;
    Zel::GeometryChunk* target = chunks_[index];
    // Both chunks must carry ChunkFlagMergeable; an out-of-range index also gives null.
    if ((chunk->GetFlags() & ChunkFlagMergeable) == 0 || (target->GetFlags() & ChunkFlagMergeable) == 0)
        return nullptr;
    // Every chunk draws in one pass here; the vertex types accept each other
    // when they hold the same items.
    return AppendGeometryChunk(*target, *chunk);
}

void KorvelIndexedMeshInstance::StoreChunk(uint32_t index, Zel::GeometryChunk* chunk)
{
    // Through the virtual: a LOD instance's current level must hold the
    // array that gets the chunk, or it would go on drawing the shared one.
    MakeChunkArrayUnique();
    chunks_.Set(index, chunk);
    // The reference that came with the chunk is released after Set. Callers therefore pass freshly
    // made chunks, such as copy or join results, and do not release them again.
    chunk->ReleaseReference();
}

void KorvelIndexedMeshInstance::StoreScale(const float scale[3])
{
    memcpy(scale_, scale, sizeof scale_);
    // Only an exact 1 on all three axes counts as unscaled. For example, (1, 1, 2) sets scaled_.
    scaled_ = scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f;
}

void KorvelIndexedMeshInstance::SetScale(const float scale[3])
{
    StoreScale(scale);
    UpdateBoundingVolume();
}

// Each world half-width is the sum of |axis[k]| × extent over the box's three axes. Identity axes
// with extents (1, 2, 3) give half-widths (1, 2, 3). A box turned 45° about z with unit x and y
// extents gives an x half-width of about 1.414. Scale multiplies the extents component by
// component.
void KorvelIndexedMeshInstance::UpdateBoundingVolume()
{
    volume_ = localBox_;
    if (scaled_) {
        for (int k = 0; k < 3; ++k)
            volume_.extents[k] *= scale_[k];
    }
    // The node's axis box around the oriented one: its spheres then hold the mesh.
    Zel::Vector3 low, high;
    for (int k = 0; k < 3; ++k) {
        float half = 0;
        for (int axis = 0; axis < 3; ++axis)
            half += std::fabs(volume_.axes[axis][k]) * volume_.extents[axis];
        low[k] = volume_.centre[k] - half;
        high[k] = volume_.centre[k] + half;
    }
    SetBoundingBox(low, high);
}

uint32_t KorvelIndexedMeshInstance::GetFaceCount() const
{
    uint32_t faces = 0;
    for (uint32_t i = 0; i < chunkCount_; ++i)
        faces += chunks_[i]->GetFaceCount();
    return faces;
}

// Only the low five flag bits choose how a face maps to indices. Under 4, face 2 uses indices 6,
// 7, 8. Under 8, each face starts one index later and odd faces swap the last two, so face 3 uses
// 3, 5, 4. Under 16, every face starts at index 0, so face 2 uses 0, 3, 4. Each index must lie
// within the index count and its value within the vertex count.
bool KorvelIndexedMeshInstance::GetFaceIndices(uint32_t chunkIndex, uint32_t face, uint16_t corners[3]) const
{
    if (chunkIndex >= chunkCount_)
        return false;
    Zel::GeometryChunk* chunk = chunks_[chunkIndex];
    const uint16_t* indices = chunk->GetIndices();
    uint64_t count = chunk->GetIndexCount();
    if (!indices)
        return false;
    uint64_t k[3];
    switch (chunk->GetFlags() & 0x1Fu) {
    case 4:
        k[0] = 3 * uint64_t{face}, k[1] = k[0] + 1, k[2] = k[0] + 2;
        break;
    case 8:
        k[0] = face, k[1] = uint64_t{face} + 1, k[2] = uint64_t{face} + 2;
        if (face & 1)
            std::swap(k[1], k[2]);
        break;
    case 16:
        k[0] = 0, k[1] = uint64_t{face} + 1, k[2] = uint64_t{face} + 2;
        break;
    default:
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        if (k[c] >= count || indices[k[c]] >= chunk->GetVertexCount())
            return false;
        corners[c] = indices[k[c]];
    }
    return true;
}

bool KorvelIndexedMeshInstance::GetFaceVertex(const MeshFaceDescriptor& face, int corner, float out[3]) const
{
    uint16_t corners[3];
    if (corner < 0 || corner > 2 || !GetFaceIndices(face.chunk, face.face, corners))
        return false;
    Zel::VertexStream positions = chunks_[face.chunk]->GetItem(Zel::ItemPosition);
    if (!positions)
        return false;
    // Copies three floats at the vertex's stride offset within the position stream.
    memcpy(out, positions.data + size_t{corners[corner]} * positions.stride, 12);
    return true;
}

bool KorvelIndexedMeshInstance::GetFaceCentre(const MeshFaceDescriptor& face, float out[3]) const
{
    float p[3][3];
    for (int c = 0; c < 3; ++c) {
        if (!GetFaceVertex(face, c, p[c]))
            return false;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = (p[0][k] + p[1][k] + p[2][k]) * 0.33333334f;
    return true;
}

bool KorvelIndexedMeshInstance::GetFaceNormal(const MeshFaceDescriptor& face, float out[3]) const
{
    if (face.chunk >= chunkCount_)
        return false;
    Zel::GeometryChunk* chunk = chunks_[face.chunk];
    // A stored face normal is used when there is one for this face; otherwise one is worked out
    // from the corners.
    if (chunk->GetFaceNormals() && face.face < chunk->GetFaceNormalCount()) {
        memcpy(out, chunk->GetFaceNormals() + size_t{face.face} * 3, 12);
        return true;
    }
    float p[3][3];
    for (int c = 0; c < 3; ++c) {
        if (!GetFaceVertex(face, c, p[c]))
            return false;
    }
    float u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = p[0][k] - p[1][k];
        v[k] = p[1][k] - p[2][k];
    }
    // n is (p0 − p1) × (p1 − p2). For the corners (0,0,0), (1,0,0), (0,1,0) it gives (0,0,1).
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Written as a negation so that a NaN length also takes this branch. A degenerate face still
    // returns true, with (1,0,0).
    if (!(length2 > 1e-9f)) {
        out[0] = 1, out[1] = 0, out[2] = 0;
        return true;
    }
    float inverse = 1.0f / std::sqrt(length2);
    for (int k = 0; k < 3; ++k)
        out[k] = n[k] * inverse;
    return true;
}

bool KorvelIndexedMeshInstance::GetFaceNeighbour(const MeshFaceDescriptor& face, int edge,
                                                 MeshFaceDescriptor& out) const
{
    if (face.chunk >= chunkCount_ || edge < 0 || edge > 2)
        return false;
    const auto& neighbours = chunks_[face.chunk]->GetFaceNeighbors();
    if (face.face >= neighbours.size())
        return false;
    // The chunk is in the high 16 bits and the face in the low 16, so 0x00020005 means chunk 2,
    // face 5; all ones means no neighbour. The result always points at this instance.
    uint32_t packed = static_cast<uint32_t>(neighbours[face.face][static_cast<size_t>(edge)]);
    if (packed == 0xFFFFFFFFu)
        return false;
    out.geometry = this;
    out.face = packed & 0xFFFFu;
    out.chunk = packed >> 16;
    return true;
}

namespace {

// Slab test of a ray against an oriented box: true when the line meets it ahead of the point.
bool RayMeetsBox(const Zel::OrientedBox& box, const float point[3], const float direction[3])
{
    // The ray's parameter range is narrowed axis by axis to where it lies inside the slab. For
    // example, with extent 1 and the ray starting at offset −5 with speed 1, the slab keeps t from
    // about 3.9999 to 6.0001.
    float low = -INFINITY, high = INFINITY;
    for (int a = 0; a < 3; ++a) {
        const float* axis = box.axes[a];
        float offset = 0, speed = 0;
        for (int k = 0; k < 3; ++k) {
            offset += (point[k] - box.centre[k]) * axis[k];
            speed += direction[k] * axis[k];
        }
        // A box with no axes (nothing fitted) is a point: only its extents count.
        float extent = box.extents[a] + 1e-4f;
        // A ray parallel to the slab meets the box only if its start already lies within that
        // slab.
        if (std::fabs(speed) < 1e-12f) {
            if (std::fabs(offset) > extent)
                return false;
            continue;
        }
        float t0 = (-extent - offset) / speed, t1 = (extent - offset) / speed;
        if (t0 > t1)
            std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
        if (low > high)
            return false;
    }
    // Holds only if the far end of the range is not behind the start, so a ray starting inside the
    // box passes.
    return high >= 0;
}

// Returns true when any axis is non-zero. A box with all-zero axes skips the box test in the
// caller.
bool AxesFitted(const Zel::OrientedBox& box)
{
    for (const auto& axis : box.axes) {
        if (axis[0] != 0 || axis[1] != 0 || axis[2] != 0)
            return true;
    }
    return false;
}

}  // namespace

bool KorvelIndexedMeshInstance::TestCollisionGeometry(const MeshRay& ray, float& distance,
                                                      MeshFaceDescriptor& face) const
{
    // The test runs in the mesh's unscaled space: the ray is scaled down and
    // a hit's distance is scaled back along the caller's direction.
    MeshRay local = ray;
    float stretch = 1.0f;
    if (scaled_) {
        if (scale_[0] == 0 || scale_[1] == 0 || scale_[2] == 0)
            return false;
        float length2 = 0;
        for (int k = 0; k < 3; ++k) {
            local.point[k] = ray.point[k] / scale_[k];
            local.direction[k] = ray.direction[k] / scale_[k];
            length2 += local.direction[k] * local.direction[k];
        }
        if (!(length2 > 0))
            return false;
        float length = std::sqrt(length2);
        for (float& component : local.direction)
            component /= length;
        // A unit step along the local direction is 1 / length along the caller's.
        stretch = 1.0f / length;
    }
    // When the ray misses the fitted box, the caller's distance and face are left untouched.
    if (AxesFitted(localBox_) && !RayMeetsBox(localBox_, local.point, local.direction))
        return false;
    // The caller's distance is the limit going in, turned into local units, so only nearer hits
    // replace it.
    float best = distance / stretch;
    bool hit = false;
    uint32_t bestFace = 0, bestChunk = 0;
    // The tree is used only while this instance still shares the definition's chunk array. Once
    // any chunk has been made unique, every face is tested one by one.
    KVAxisBoxTree* tree = definition_ && definition_->GetChunks().SameBlock(chunks_)
                              ? const_cast<KorvelIndexedMeshDefinition*>(definition_)
                                    ->GetCollisionTree(OverlappedResourceSystem::Global())
                              : nullptr;
    if (tree) {
        // The segment runs 5000 units from the start, and kReach × found.t is taken as the hit's
        // distance.
        constexpr float kReach = 5000.0f;
        float end[3];
        for (int k = 0; k < 3; ++k)
            end[k] = local.point[k] + kReach * local.direction[k];
        KVAxisBoxTreeHit found;
        if (tree->IntersectSegment(found, end, local.point) && kReach * found.t < best) {
            best = kReach * found.t;
            // The id holds the chunk in the high 16 bits and an index position in the low 16,
            // divided by 3 to get the face. For example, 0x00010009 gives chunk 1, face 3.
            bestChunk = static_cast<uint32_t>(found.id) >> 16;
            bestFace = (static_cast<uint32_t>(found.id) & 0xFFFFu) / 3;
            hit = true;
        }
    } else {
        for (uint32_t c = 0; c < chunkCount_; ++c) {
            Zel::GeometryChunk* chunk = chunks_[c];
            // Material flag bit 1 makes the test two-sided; a chunk without a material is tested
            // one-sided.
            bool twoSided = c < materials_.Size() && materials_[c] && (materials_[c]->GetFlags() & 1u) != 0;
            for (uint32_t f = 0; f < chunk->GetFaceCount(); ++f) {
                MeshFaceDescriptor candidate{this, f, c};
                float p[3][3];
                if (!GetFaceVertex(candidate, 0, p[0]) || !GetFaceVertex(candidate, 1, p[1]) ||
                    !GetFaceVertex(candidate, 2, p[2]))
                    continue;
                // The shared test also takes triangles behind the ray's start
                // (negative t); a ray test answers only what lies ahead, as the
                // tree's segment does.
                float ahead = best;
                if (IntersectRayTriangle(p[0], p[1], p[2], local.point, local.direction, twoSided, ahead) &&
                    ahead >= 0.0f) {
                    best = ahead;
                    bestFace = f;
                    bestChunk = c;
                    hit = true;
                }
            }
        }
    }
    // Distances are compared in the caller's units. With scale (2, 2, 2) and direction (1, 0, 0),
    // the local length is 0.5 and stretch is 2, so a local hit at 3 is reported at 6.
    if (!hit || !(best * stretch < distance))
        return false;
    distance = best * stretch;
    face = MeshFaceDescriptor{this, bestFace, bestChunk};
    return true;
}
