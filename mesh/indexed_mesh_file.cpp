// KorvelIndexedMeshDefinition: reading the "IDXM" file (info, chunks, geometry, neighbours, influences, bones, attachments).
#include <cstring>
#include <limits>

#include "mesh/indexed_mesh_definition.h"
#include "mesh/mesh_chunk_reads.h"
#include "zel/display_capabilities.h"
#include "zel/jirf.h"
#include "zel/material_manager.h"
#include "zel/mesh_file_support.h"

using MeshChunkReads::ExpectHead;
using MeshChunkReads::Peek;
using MeshChunkReads::ReadArray;
using MeshChunkReads::ReadBoneRecord;
using MeshChunkReads::ReadHead;
using MeshChunkReads::ReadSizeAndVersion;

namespace {

constexpr uint32_t kTagIDXM = Zel::JIRFTag("IDXM");
// A skeleton deeper than this is hostile: reading it would exhaust the stack.
constexpr int kMaxBoneDepth = 256;
constexpr uint32_t kMaxInfluences = 1023;

}  // namespace

// On an open failure name_ is left as it was and MeshNoData is returned. On success the path is
// stored, and Load then keeps it in place of its own fileName argument.
int KorvelIndexedMeshDefinition::OpenMeshFile(const std::string& fileName)
{
    if (file_.Open(fileName.c_str()) != 0)
        return MeshNoData;
    name_ = fileName;
    return MeshOk;
}

// Gives the bytes readable from the current position up to end, capped at the file size so that a
// declared end past the data cannot raise the count. For example, end 500, size 400 and position
// 380 give 20, and a position at or past the limit gives 0. Readers compare counts against this
// before sizing anything from them.
size_t KorvelIndexedMeshDefinition::LeftBefore(int64_t end) const
{
    int64_t limit = std::min<int64_t>(end, static_cast<int64_t>(file_.Size()));
    int64_t position = static_cast<int64_t>(file_.Position());
    return limit > position ? static_cast<size_t>(limit - position) : 0;
}

// Reads the container in a fixed order: header, INFO, each CHNK, then optional influence or
// skeleton and attachment sections, then trailing blocks. Derived data is built, and the file
// closed, only when reading stops exactly on the header's content end. Every earlier return leaves
// the file open.
int KorvelIndexedMeshDefinition::Load(const Zel::DisplayCapabilities* display, Zel::MaterialManager* materials,
                                      MeshResource* resource, const std::string& fileName, uint32_t defaultColour)
{
    if (!materials)
        return MeshNoMaterialManager;
    // hardwareBoneLimit_ is changed only when the display reports the capability; otherwise it
    // keeps the value it already had.
    displayCanSkin_ = display && display->GetCapability(29);
    if (displayCanSkin_)
        hardwareBoneLimit_ = 24;
    if (!file_.HasData())
        return MeshNoData;
    // A name already set by OpenMeshFile wins over the fileName passed here.
    if (name_.empty())
        name_ = fileName;
    Zel::JIRFHeader header;
    // The header read advances the position through PositionRef. A header that fails to read, or a
    // type tag other than IDXM, refuses the file.
    if (!Zel::JIRFReadHeader(file_.Data(), file_.Size(), file_.PositionRef(), header) || header.type != kTagIDXM)
        return MeshBadFormat;
    // contentEnd_ bounds every later section and is the exact position the closing check demands.
    contentEnd_ = header.contentEnd;
    if (int result = ReadInfo())
        return result;
    // Every chunk takes at least its 12-byte head: a count the content cannot
    // hold is refused before anything is sized from it.
    if (chunkCount_ < 0 || uint64_t(chunkCount_) * 12 > LeftBefore(contentEnd_))
        return MeshBadFormat;
    // Both arrays are sized for the declared count. Chunks dropped below can leave them shorter,
    // and chunkCount_ follows them down. For example, 5 chunks need at least 60 bytes before
    // contentEnd_.
    chunks_.Allocate(static_cast<size_t>(chunkCount_));
    materials_.Allocate(static_cast<size_t>(chunkCount_));
    // i advances only when a chunk is kept. When one is dropped, chunkCount_ falls instead and the
    // next CHNK is read into the same index. With 3 chunks and the second empty: index 0 is kept
    // (i=1); index 1 is dropped (count 2); the third chunk is read into index 1 and kept (i=2),
    // and the loop ends with every CHNK read.
    for (int i = 0; i < chunkCount_;) {
        if (int result = ReadChunk(materials, resource, i, defaultColour))
            return result;
        Zel::GeometryChunk* chunk = chunks_[static_cast<size_t>(i)];
        // A chunk is dropped when any one of its vertex, face or index counts is zero.
        if (chunk->GetVertexCount() != 0 && chunk->GetFaceCount() != 0 && chunk->GetIndexCount() != 0) {
            ++i;
            continue;
        }
        // An empty chunk is dropped with its material and its bone name, so
        // the chunks after it keep their own bones.
        chunks_.PopBack();
        materials_.PopBack();
        storedMaterialNames_.pop_back();
        chunkBoneNames_.PopBack();
        --chunkCount_;
    }
    // Each optional section is tried only while content remains. Their return codes are not
    // checked here, so a section that stops short of its end is refused by the position check
    // below.
    if (static_cast<int64_t>(file_.Position()) < contentEnd_)
        ReadInfluences();
    if (static_cast<int64_t>(file_.Position()) < contentEnd_)
        ReadAttachments();
    ReadTrailingBlocks();
    RefreshTotals();
    if (static_cast<int64_t>(file_.Position()) != contentEnd_)
        return MeshBadFormat;
    // These steps run only after the whole layout has been accepted. They work from the chunks,
    // influences and skeleton read above.
    BuildSkeletonFromInfluences();
    AddInfluenceMatrices();
    ComputeBounds();
    ComputeTexelScale();
    ComputeOrientedBox();
    file_.Close();
    return MeshOk;
}

// Reads position, orientation and the chunk count. The per-vertex influence and per-chunk bone
// limits exist only from version 102, and six stored bound floats only in version 104. For older
// versions maxInfluencesPerVertex_ and maxBonesPerChunk_ keep their prior values.
int KorvelIndexedMeshDefinition::ReadInfo()
{
    Zel::JIRFChunkHead head;
    if (int result = ExpectHead(file_, Zel::JIRFTag("INFO"), 100, 104, head))
        return result;
    ReadArray(file_, position_, 3);
    ReadArray(file_, orientation_, 4);
    file_.Read(chunkCount_);
    if (head.version >= 102) {
        file_.Read(maxInfluencesPerVertex_);
        file_.Read(maxBonesPerChunk_);
    }
    if (head.version == 104) {
        // Stored bounds are recomputed from the vertices.
        float ignored[6];
        ReadArray(file_, ignored, 6);
    }
    return MeshOk;
}

// A CHNK holds a 4-byte field that is read and discarded, then the material, then GEOM, then an
// optional NINF block. The material is read first because ReadGeometry creates the chunk through
// materials_[i]. Without NINF, the position stays where GEOM left it.
int KorvelIndexedMeshDefinition::ReadChunk(Zel::MaterialManager* materials, MeshResource* resource, int i,
                                           uint32_t defaultColour)
{
    Zel::JIRFChunkHead head;
    if (int result = ExpectHead(file_, Zel::JIRFTag("CHNK"), 100, 100, head))
        return result;
    int64_t end = head.End();
    uint32_t unused = 0;
    file_.Read(unused);
    if (int result = ReadMaterial(materials, resource, i))
        return result;
    if (int result = ReadGeometry(resource, i, defaultColour))
        return result;
    if (static_cast<int64_t>(file_.Position()) < end && Peek(file_, Zel::JIRFTag("NINF")))
        return ReadNeighbours(i);
    return MeshOk;
}

// Hardware skinning needs 1 to hardwareWeightLimit_ influences per vertex, no more bones per chunk
// than hardwareBoneLimit_, the display capability, and the software-animation option not in force.
// The flag is only ever set true here, never cleared.
void KorvelIndexedMeshDefinition::ChooseSkinning()
{
    // An option counts only when both its value and its Present flag are set. PrepareSkinning and
    // PrepareHint follow the same rule.
    bool softwareOnly = options_.softwareAnimation && options_.softwareAnimationPresent;
    if (maxInfluencesPerVertex_ >= 1 && maxInfluencesPerVertex_ <= hardwareWeightLimit_ &&
        maxBonesPerChunk_ <= hardwareBoneLimit_ && displayCanSkin_ && !softwareOnly)
        hardwareSkinning_ = true;
}

// ChooseSkinning runs even when weights is zero, but then the hint is left unskinned. Otherwise
// the hint carries either the hardware limits and weight precision, or the software-skin flag.
void KorvelIndexedMeshDefinition::PrepareSkinning(Zel::StandardChunkHint& hint, uint32_t weights, uint32_t weightLimit,
                                                  uint32_t matrixLimit)
{
    ChooseSkinning();
    if (weights == 0)
        return;
    hint.skinned = true;
    if (hardwareSkinning_) {
        hint.weightLimit = weightLimit;
        hint.matrixLimit = matrixLimit;
        hint.floatWeights = options_.floatPrecision && options_.floatPrecisionPresent;
    } else {
        hint.softwareSkin = true;
    }
}

// Software lighting sets bit 1 of hint.options. Each usage field takes its option's value only
// when that option is present, and 2 otherwise.
void KorvelIndexedMeshDefinition::PrepareHint(Zel::StandardChunkHint& hint, MeshResource* resource) const
{
    if (options_.softwareLighting && options_.softwareLightingPresent)
        hint.options |= 1;
    hint.vertexUsage = options_.dynamicVertexPresent ? options_.dynamicVertex : 2;
    hint.indexUsage = options_.dynamicIndexPresent ? options_.dynamicIndex : 2;
    hint.database = resource ? resource->database : nullptr;
}

namespace {}  // namespace

// Gives every vertex a first weight of one, all other weights zero, and all blend indices zero.
// Returns false when a stream it needs is missing. With float weights, the stream is chosen by
// count: 2 weights per vertex use ItemWeights1 + 1. Above 4, the weights are left untouched while
// the indices are still zeroed.
bool InitialiseBlendData(Zel::GeometryChunk& chunk, uint32_t weightsPerVertex, bool floatWeights)
{
    uint32_t count = chunk.GetVertexCount();
    if (floatWeights) {
        if (weightsPerVertex <= 4) {
            Zel::VertexStream weights = chunk.GetItem(Zel::ItemWeights1 + static_cast<int>(weightsPerVertex) - 1);
            if (!weights)
                return false;
            for (uint32_t v = 0; v < count; ++v) {
                float first = 1.0f;
                // The whole stride is zeroed first, so the unused weight slots read zero; then the
                // first float is set to 1.
                memset(weights.data + size_t{v} * weights.stride, 0, weights.stride);
                memcpy(weights.data + size_t{v} * weights.stride, &first, 4);
            }
        }
    } else {
        Zel::VertexStream packed = chunk.GetItem(Zel::ItemPackedWeights);
        if (!packed)
            return false;
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t full = 0xFF000000u;
            // The packed form writes the single 32-bit value 0xFF000000 into each vertex's first
            // four bytes.
            memcpy(packed.data + size_t{v} * packed.stride, &full, 4);
        }
    }
    Zel::VertexStream indices = chunk.GetItem(Zel::ItemBlendIndices);
    if (!indices)
        return false;
    for (uint32_t v = 0; v < count; ++v)
        memset(indices.data + size_t{v} * indices.stride, 0, 4);
    return true;
}

// Reads one GEOM block of versions 101 to 201. A bone name is stored only from version 200 and
// colours only for 104 to 199. The block always ends at its declared end, whatever the array
// readers consumed.
int KorvelIndexedMeshDefinition::ReadGeometry(MeshResource* resource, int i, uint32_t defaultColour)
{
    Zel::JIRFChunkHead head;
    if (int result = ExpectHead(file_, Zel::JIRFTag("GEOM"), 101, 201, head))
        return result;
    int32_t version = head.version;
    GeometryLayout layout;
    Zel::StandardChunkHint hint = ReadGeometryHead(version, version >= 103 && version <= 199, resource, layout);
    std::string boneName;
    if (version >= 200)
        Zel::MeshFileSupport::ReadPaddedString(file_, head.End(), boneName);
    // A name, empty before version 200, is pushed for every chunk. This keeps chunkBoneNames_
    // aligned index for index with chunks_, which Load's drop of empty chunks relies on.
    chunkBoneNames_.PushBack(boneName);

    layout.hasColours = version >= 104 && version <= 199;
    // A negative type means the layout does not fit before the block's end.
    const int geometryType = CheckedGeometryType(layout, head.End());
    if (geometryType < 0)
        return MeshBadFormat;
    Zel::GeometryChunk* chunk = materials_[static_cast<size_t>(i)]->CreateGeometryChunk(
        layout.vertexCount, layout.faceCount, layout.indexCount, layout.faceNormalCount, geometryType, hint);
    if (!chunk)
        return MeshBadFormat;
    chunks_.PushBack(chunk);
    chunk->ReleaseReference();
    if (int result = ReadGeometryArrays(*chunk, layout, hint.floatWeights, defaultColour))
        return result;
    // Unknown trailing fields are skipped by the declared size.
    file_.SetPosition(head.End());
    return MeshOk;
}

int KorvelIndexedMeshDefinition::ReadNeighbours(int i)
{
    return ReadNeighboursInto(chunks_[static_cast<size_t>(i)]);
}

// A NINF block of version 100 holds three int32 values per face. The face count comes from the
// chunk, not the file. With no faces it returns at once, just after the size and version. For
// example, 100 faces need 1200 bytes before end.
int KorvelIndexedMeshDefinition::ReadNeighboursInto(Zel::GeometryChunk* chunk)
{
    int32_t version = 0;
    int64_t end = ReadSizeAndVersion(file_, version);
    if (version != 100)
        return MeshBadVersion;
    uint32_t faces = chunk->GetFaceCount();
    if (faces == 0)
        return MeshOk;
    if (uint64_t{faces} * 12 > LeftBefore(end))
        return MeshBadFormat;
    std::vector<std::array<int32_t, 3>> neighbours(faces);
    file_.ReadBytes(neighbours.data(), neighbours.size() * 12);
    chunk->SetFaceNeighborArray(std::move(neighbours));
    return MeshOk;
}

// A failed tag read returns MeshOk. A tag other than INFL or SKEL rewinds to start, so
// ReadAttachments can look at the same bytes. SKEL leads into the bone tree. INFL leads into a
// list of bone records, each with per-chunk weights, and that list must end exactly at the section
// end.
int KorvelIndexedMeshDefinition::ReadInfluences()
{
    uint32_t tag = 0;
    size_t start = file_.Position();
    if (!file_.Read(tag))
        return MeshOk;
    if (tag != Zel::JIRFTag("INFL") && tag != Zel::JIRFTag("SKEL")) {
        file_.SetPosition(static_cast<int64_t>(start));
        return MeshOk;
    }
    int32_t version = 0;
    bool versionRead = false;
    int64_t end = ReadSizeAndVersion(file_, version, &versionRead);
    if (version != 100) {
        // Stepping back four bytes from where reading stopped is what older
        // files meet: the final position check then reports the section.
        if (versionRead)
            file_.SetPosition(static_cast<int64_t>(file_.Position()) - 4);
        return MeshOk;
    }
    if (tag == Zel::JIRFTag("SKEL"))
        return ReadBone(nullptr, 0);
    uint32_t count = 0;
    file_.Read(count);
    // More than 1023 influences gives an empty list rather than an error. The records then stay
    // unread, and the comparison below and Load's closing check both fail.
    if (count > kMaxInfluences)
        count = 0;
    influences_.assign(count, InfluenceDefinition());
    for (InfluenceDefinition& influence : influences_) {
        ReadBoneRecord(file_, end, influence);
        if (int result = ReadChunkWeights(end, influence.entries))
            return result;
    }
    return static_cast<int64_t>(file_.Position()) == end ? MeshOk : MeshBadFormat;
}

// Each entry takes at least 8 bytes and each weight 20, so 10 entries need 80 bytes and 50 weights
// need 1000. Entries with no weights are skipped rather than stored, so entries can end up holding
// fewer than count.
int KorvelIndexedMeshDefinition::ReadChunkWeights(int64_t end, std::vector<InfluenceChunkWeights>& entries)
{
    uint32_t count = 0;
    file_.Read(count);
    if (uint64_t{count} * 8 > LeftBefore(end))
        return MeshBadFormat;
    for (uint32_t e = 0; e < count; ++e) {
        InfluenceChunkWeights entry;
        uint32_t weightCount = 0;
        file_.Read(entry.chunk);
        file_.Read(weightCount);
        if (weightCount == 0)
            continue;
        if (uint64_t{weightCount} * 20 > LeftBefore(end))
            return MeshBadFormat;
        entry.weights.resize(weightCount);
        for (InfluenceWeight& weight : entry.weights) {
            file_.Read(weight.vertex);
            file_.Read(weight.weight);
            ReadArray(file_, weight.extra, 3);
        }
        entries.push_back(std::move(entry));
    }
    return MeshOk;
}

// Reads the tree depth first, one BONE head per bone, with the nesting held to kMaxBoneDepth
// levels. A bone joins its parent, or becomes skeletonRoot_ at the top, before its children are
// read. A failure partway therefore leaves the bones already read in the tree.
int KorvelIndexedMeshDefinition::ReadBone(Zel::ParticleBone* parent, int depth)
{
    if (depth >= kMaxBoneDepth)
        return MeshBadFormat;
    Zel::JIRFChunkHead head = ReadHead(file_, Zel::JIRFTag("BONE"));
    if (!head.tagRead || head.tag != Zel::JIRFTag("BONE"))
        return MeshBadFormat;
    int32_t version = head.version;
    if (version != 1 && version != 20 && version != 50 && version != 100 && version != 102)
        return MeshBadVersion;
    auto bone = std::make_unique<Zel::ParticleBone>();
    Zel::MeshFileSupport::ReadPaddedString(file_, -1, bone->name);
    ReadArray(file_, bone->position, 3);
    ReadArray(file_, bone->orientation, 4);
    uint32_t children = 0;
    file_.Read(children);
    // The pointer is taken before ownership moves. The heap object itself stays put, so made
    // remains valid for the child loop.
    Zel::ParticleBone* made = bone.get();
    if (parent) {
        parent->Add(std::move(bone));
    } else {
        skeletonRoot_ = std::move(bone);
    }
    for (uint32_t c = 0; c < children; ++c) {
        if (int result = ReadBone(made, depth + 1))
            return result;
    }
    return MeshOk;
}

// Runs only when an ATCH tag comes next, and accepts only version 100. For example, 4 attachments
// need at least 208 bytes. Nothing here checks that the records end at end; Load's closing
// position check does.
int KorvelIndexedMeshDefinition::ReadAttachments()
{
    if (!Peek(file_, Zel::JIRFTag("ATCH")))
        return MeshOk;
    int32_t version = 0;
    int64_t end = ReadSizeAndVersion(file_, version);
    if (version != 100)
        return MeshBadVersion;
    uint32_t count = 0;
    file_.Read(count);
    // Each record takes at least a padded name, a matrix and a position.
    if (uint64_t{count} * (4 + 36 + 12) > LeftBefore(end))
        return MeshBadFormat;
    attachments_.assign(count, MeshAttachment());
    for (MeshAttachment& attachment : attachments_) {
        Zel::MeshFileSupport::ReadPaddedString(file_, end, attachment.name);
        // The orientation is read as 36 raw bytes straight into the attachment.
        file_.ReadBytes(attachment.orientation, 36);
        ReadArray(file_, attachment.position, 3);
    }
    return MeshOk;
}
