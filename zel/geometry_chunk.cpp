// Engine geometry chunk: per-item vertex streams and the flags word round trip.
#include "zel/geometry_chunk.h"

#include <algorithm>
#include <cstring>

#include "zel/display.h"

namespace Zel {

uint32_t MakeGeometryChunkFlags(int geometryType)
{
    // Turns a GeometryType into the file encoding, e.g. GeometryStrip (1) → 8. GeometryPoints and
    // any unknown type both give 0, which reads back as GeometryPoints.
    switch (geometryType) {
    case GeometryList:
        return 4;
    case GeometryStrip:
        return 8;
    case GeometryFan:
        return 16;
    case GeometryLines:
        return 1;
    case GeometryLineStrip:
        return 2;
    default:
        return 0;
    }
}

int GeometryTypeFromChunkFlags(uint32_t flags)
{
    // Only bits 0-4 count, so 0x10008 (strip plus FlagNoStaticVertexBuffer) gives GeometryStrip. A
    // mixed value such as 3 matches no case and gives -1.
    switch (flags & 0x1F) {
    case 0:
        return GeometryPoints;
    case 1:
        return GeometryLines;
    case 2:
        return GeometryLineStrip;
    case 4:
        return GeometryList;
    case 8:
        return GeometryStrip;
    case 16:
        return GeometryFan;
    default:
        return -1;
    }
}

uint32_t GeometryChunk::ItemSize(int item)
{
    // Sizes are in bytes. The weight items grow by one float each: item 5 is 4 bytes and item 8 is
    // 16. Numbers with no case (11-14, 23-26, 28-31) give 0.
    if (item == ItemPosition || item == ItemNormal || item == ItemTangent)
        return 12;
    if (item == ItemColour || item == ItemColour2 || item == ItemPackedWeights || item == ItemBlendIndices)
        return 4;
    if (item >= ItemWeights1 && item <= ItemWeights4)
        return 4u * static_cast<uint32_t>(item - ItemWeights1 + 1);
    if (item >= ItemTexCoord0 && item <= ItemTexCoord7)
        return 8;
    return 0;
}

GeometryChunk::GeometryChunk(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                             uint32_t flags, uint32_t items, float hintValue)
    : vertexCount_(vertexCount),
      faceCount_(faceCount),
      indexCount_(indexCount),
      faceNormalCount_(faceNormalCount),
      flags_(flags),
      items_(0),
      hintValue_(hintValue)
{
    // Bit 0 is skipped, and any requested item whose size is 0 is left out of items_, so HasItem
    // never reports an item that has no stream.
    for (int item = 1; item < 32; ++item) {
        if ((items >> item & 1u) == 0 || ItemSize(item) == 0)
            continue;
        items_ |= 1u << item;
        // Each stream is zero-filled for vertexCount × size bytes; for 100 vertices, a position
        // stream is 1200 bytes.
        streams_[static_cast<size_t>(item)].assign(size_t{vertexCount} * ItemSize(item), 0);
    }
    indices_.assign(indexCount, 0);
    // Each face normal takes three floats.
    faceNormals_.assign(size_t{faceNormalCount} * 3, 0.0f);
}

GeometryChunk::GeometryChunk(OwnArrays, uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                             uint32_t faceNormalCount, uint32_t flags, uint32_t items)
    : vertexCount_(vertexCount),
      faceCount_(faceCount),
      indexCount_(indexCount),
      faceNormalCount_(faceNormalCount),
      flags_(flags),
      items_(items),
      hintValue_(0.0f)
{
    // Under OwnArrays, items_ is taken exactly as given and streams_ stays empty; the subclass
    // answers GetItem itself.
    indices_.assign(indexCount, 0);
    faceNormals_.assign(size_t{faceNormalCount} * 3, 0.0f);
}

void GeometryChunk::InitInstance(const GeometryChunk& from)
{
    indexCount_ = from.indexCount_;
    faceNormalCount_ = from.faceNormalCount_;
    flags_ = from.flags_;
    hintValue_ = from.hintValue_;
    properties_ = from.properties_;
    opacity_ = from.opacity_;
    vertexProgram_ = from.vertexProgram_;
    vertexType_ = from.vertexType_;
    indices_ = from.indices_;
    faceNormals_ = from.faceNormals_;
    neighbors_ = from.neighbors_;
    matrices_ = from.matrices_;
    // The matrix pointers are copied with the slots, so the instance draws with the source's bone
    // matrices until AssignInfluenceMatrix repoints them.
    matrixPointers_ = from.matrixPointers_;
}

uint32_t GeometryChunk::GetVertexSize() const
{
    uint32_t size = 0;
    // Sums the sizes of the present items; position, normal and one texture set give 12 + 12 + 8 =
    // 32 bytes.
    for (int item = 1; item < 32; ++item) {
        if (HasItem(item))
            size += ItemSize(item);
    }
    return size;
}

VertexStream GeometryChunk::GetItem(int item)
{
    // A present item still yields an empty stream when there are no vertices, so callers test the
    // stream and not only HasItem.
    if (!HasItem(item) || vertexCount_ == 0)
        return {};
    return {ItemSize(item), streams_[static_cast<size_t>(item)].data()};
}

int GeometryChunk::AddInfluenceMatrix(int bone)
{
    // Slots are found by linear search and only appended to, so a bone's slot index never changes
    // until ResetMatrixArray. matrixPointers_ grows in step, so both vectors share indices.
    auto found = std::find(matrices_.begin(), matrices_.end(), bone);
    if (found != matrices_.end())
        return static_cast<int>(found - matrices_.begin());
    matrices_.push_back(bone);
    matrixPointers_.push_back(nullptr);
    return static_cast<int>(matrices_.size() - 1);
}

void GeometryChunk::AssignInfluenceMatrix(int bone, const Matrix4* matrix)
{
    auto found = std::find(matrices_.begin(), matrices_.end(), bone);
    // Bones are unique in matrices_ because AddInfluenceMatrix never adds one twice, so only one
    // slot can match.
    if (found != matrices_.end())
        matrixPointers_[static_cast<size_t>(found - matrices_.begin())] = matrix;
}

void GeometryChunk::ResetMatrixArray()
{
    matrices_.clear();
    matrixPointers_.clear();
}

GeometryChunk* GeometryChunk::CreateInstance() const
{
    // Made without index and face-normal arrays: InitInstance copies this
    // chunk's (clearing arrays first only to copy over them costs as much again).
    auto* copy = new GeometryChunk(OwnArrays{}, vertexCount_, faceCount_, 0, 0, flags_, items_);
    copy->InitInstance(*this);
    // Copy-assigning the std::array copies every vector, so the instance gets its own copy of each
    // per-item stream.
    copy->streams_ = streams_;
    return copy;
}

bool GeometryChunk::DuplicateVertexArray(Display*)
{
    // Per-item streams are never shared between chunks, so there is nothing to duplicate.
    return true;
}

bool GeometryChunk::ResizeVertexArray(Display*, uint32_t vertexCount)
{
    for (int item = 1; item < 32; ++item) {
        if (HasItem(item))
            streams_[static_cast<size_t>(item)].resize(size_t{vertexCount} * ItemSize(item), 0);
    }
    vertexCount_ = vertexCount;
    return true;
}

bool GeometryChunk::AppendChunk(Display* display, GeometryChunk& other)
{
    const uint32_t n = vertexCount_;
    const uint32_t added = other.vertexCount_;
    // 0x10000 (65536) vertices is the most a uint16 index can reach (0..65535). For 60000 + 6000
    // the call returns false before anything changes.
    if (uint64_t{n} + added > 0x10000)
        return false;
    // Face normals go with faces: kept only when both chunks have one per face.
    const bool faceNormals = faceNormalCount_ == faceCount_ && other.faceNormalCount_ == other.faceCount_ &&
                             !faceNormals_.empty() && !other.faceNormals_.empty();
    // Growing first also updates vertexCount_, so GetItem below returns streams long enough to
    // receive the appended vertices.
    if (!ResizeVertexArray(display, n + added))
        return false;
    // An item only this chunk has keeps the zeros from the resize; an item only the other chunk
    // has is dropped. The loop is skipped entirely when other has no vertices.
    for (int item = 1; item < 32 && added; ++item) {
        const VertexStream from = other.GetItem(item);
        const VertexStream to = GetItem(item);
        const uint32_t size = ItemSize(item);
        if (!from || !to || size == 0)
            continue;
        uint8_t* out = to.data + size_t{n} * to.stride;
        // When both streams are tightly packed, a single memcpy copies the whole run.
        if (from.stride == size && to.stride == size) {
            memcpy(out, from.data, size_t{added} * size);
            continue;
        }
        for (uint32_t v = 0; v < added; ++v)
            memcpy(out + size_t{v} * to.stride, from.data + size_t{v} * from.stride, size);
    }
    const uint32_t ownIndices = indexCount_;
    indices_.resize(size_t{ownIndices} + other.indexCount_);
    for (uint32_t k = 0; k < other.indexCount_; ++k)
        indices_[ownIndices + k] = static_cast<uint16_t>(other.indices_[k] + n);
    indexCount_ = ownIndices + other.indexCount_;
    const uint32_t ownFaces = faceCount_;
    faceCount_ += other.faceCount_;
    if (faceNormals) {
        // Own normals are first trimmed to exactly ownFaces × 3 floats, so other's normals line up
        // with its faces.
        faceNormals_.resize(size_t{ownFaces} * 3);
        faceNormals_.insert(faceNormals_.end(), other.faceNormals_.begin(),
                            other.faceNormals_.begin() + ptrdiff_t{other.faceCount_} * 3);
        faceNormalCount_ = faceCount_;
    } else {
        faceNormals_.clear();
        faceNormalCount_ = 0;
    }
    // The appended faces' neighbours are not known here.
    if (!neighbors_.empty())
        neighbors_.resize(faceCount_, {-1, -1, -1});
    // Static buffers of the old size are made again for the new one.
    const bool hadBuffers = vertexBuffer_ || indexBuffer_;
    // The old buffers were sized for the old counts. hadBuffers is taken before they are released
    // and zeroed; bufferDisplay_ stays set, so the rebuild below only accepts the same display.
    ReleaseVertexBuffer();
    if (indexBuffer_ && bufferDisplay_)
        bufferDisplay_->ReleaseStaticBuffer(indexBuffer_);
    indexBuffer_ = 0;
    if (hadBuffers && display)
        InitializeBuffers(display, false);
    return true;
}

void GeometryChunk::SetDrawnCounts(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount)
{
    vertexCount_ = vertexCount;
    faceCount_ = faceCount;
    // The index count is clamped to the array's size; the vertex and face counts are stored
    // without any check.
    indexCount_ = std::min<uint32_t>(indexCount, static_cast<uint32_t>(indices_.size()));
}

bool GeometryChunk::InitializeBuffers(bool)
{
    // Only records that setup happened; no display is involved and no buffers are made.
    buffersInitialized_ = true;
    return true;
}

GeometryChunk::~GeometryChunk()
{
    // Buffers go back to the display that made them, which is bufferDisplay_ and not any later
    // caller's display.
    if (bufferDisplay_) {
        if (vertexBuffer_)
            bufferDisplay_->ReleaseStaticBuffer(vertexBuffer_);
        if (indexBuffer_)
            bufferDisplay_->ReleaseStaticBuffer(indexBuffer_);
    }
}

size_t GeometryChunk::GetVertexDataSize() const
{
    // For 100 vertices of 32 bytes, 3200 bytes.
    return size_t{vertexCount_} * GetVertexSize();
}

uint32_t GeometryChunk::AssignVertexType(Display* display)
{
    // Once nonzero, the type is cached and the display is not asked again. A null display returns
    // the current value, possibly 0.
    if (vertexType_ || !display)
        return vertexType_;
    // Bit 0 names no item, so it is masked off before registering.
    vertexType_ = display->RegisterVertexTypeOfItems(items_ & ~1u);
    return vertexType_;
}

void GeometryChunk::ReleaseVertexBuffer()
{
    if (vertexBuffer_ && bufferDisplay_)
        bufferDisplay_->ReleaseStaticBuffer(vertexBuffer_);
    vertexBuffer_ = 0;
}

bool GeometryChunk::InitializeBuffers(Display* display, bool uploadNow)
{
    if (!display)
        return false;
    // A chunk's buffers all live on one display; a different display is refused.
    if (bufferDisplay_ && bufferDisplay_ != display)
        return false;
    // A buffer is made only when its flag bit is clear and it does not exist yet, so a repeated
    // call only fills in what is missing.
    if ((flags_ & FlagNoStaticVertexBuffer) == 0 && vertexBuffer_ == 0) {
        uint32_t type = AssignVertexType(display);
        if (!type)
            return false;
        uint32_t buffer = display->CreateStaticVertexBuffer(type, vertexCount_);
        if (!buffer)
            return false;
        if (uploadNow && !display->UploadBuffer(buffer, GetVertexDataSize())) {
            // If the upload fails, the new buffer is released before return, so vertexBuffer_ and
            // bufferDisplay_ stay as they were.
            display->ReleaseStaticBuffer(buffer);
            return false;
        }
        bufferDisplay_ = display;
        vertexBuffer_ = buffer;
        // A buffer that was not filled now is marked dirty; LoadBuffers clears the mark.
        vertexDirty_ = !uploadNow;
    }
    if ((flags_ & FlagNoStaticIndexBuffer) == 0 && indexBuffer_ == 0) {
        uint32_t buffer = display->CreateStaticIndexBuffer(indexCount_);
        if (!buffer)
            return false;
        if (uploadNow && !display->UploadBuffer(buffer, size_t{indexCount_} * sizeof(uint16_t))) {
            display->ReleaseStaticBuffer(buffer);
            return false;
        }
        bufferDisplay_ = display;
        indexBuffer_ = buffer;
        indexDirty_ = !uploadNow;
    }
    buffersInitialized_ = true;
    return true;
}

bool GeometryChunk::LoadBuffers(Display* display)
{
    if (!display)
        return false;
    if ((flags_ & FlagNoStaticVertexBuffer) == 0) {
        // Needs the buffers InitializeBuffers made; a chunk flagged for a static buffer that has
        // none fails here.
        if (!vertexBuffer_ || !display->UploadBuffer(vertexBuffer_, GetVertexDataSize()))
            return false;
        vertexDirty_ = false;
    }
    if ((flags_ & FlagNoStaticIndexBuffer) == 0) {
        if (!indexBuffer_ || !display->UploadBuffer(indexBuffer_, size_t{indexCount_} * sizeof(uint16_t)))
            return false;
        indexDirty_ = false;
    }
    return true;
}

void GeometryChunk::SetVertexDataDynamic(int, int, bool on)
{
    vertexDynamic_ = on;
}

void GeometryChunk::SetVertexDataShared(int, int pass, bool)
{
    vertexShared_ = true;
    vertexSharedPass_ = pass;
}

bool GeometryChunk::AddProperty(const std::string& name)
{
    // emplace leaves an existing value alone and reports false; a new name starts at 0.
    return properties_.emplace(name, 0.0f).second;
}

bool GeometryChunk::GetProperty(const std::string& name, float& value) const
{
    auto found = properties_.find(name);
    if (found == properties_.end())
        return false;
    value = found->second;
    return true;
}

void GeometryChunk::RenderGeometry(Display* display, const Viewport*, const VertexProgram*, bool, int pass)
{
    if (display)
        display->Draw(this, static_cast<int>(flags_ & 0x1F), static_cast<int>(indexCount_), pass);
}

void GeometryChunk::Render(Display* display, const Viewport* viewport, const VertexProgram* program,
                           const ChunkRange& range, int pass)
{
    // Only a negative count draws the whole list. ChunkRange::Of clamps negatives to 0, so ranges
    // made with Of always go through RenderPrimitives.
    if (range.indexCount < 0)
        RenderGeometry(display, viewport, program, true, pass);
    else
        RenderPrimitives(display, viewport, range.indexCount, range.indices, range.primitiveCount, range.primitiveKind,
                         true, pass);
}

void GeometryChunk::RenderPrimitives(Display* display, const Viewport*, int indexCount, const uint16_t*,
                                     int primitiveCount, int primitiveKind, bool, int)
{
    if (display)
        display->DrawPrimitives(this, primitiveKind, indexCount, primitiveCount);
}

}  // namespace Zel
