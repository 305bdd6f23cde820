// Packed-vertex chunks: offsets per layout, shared arrays with copy on write, static buffers.
#include "mesh/product_geometry_chunks.h"

#include <algorithm>
#include <cstring>

#include "zel/display.h"

namespace Zel {
namespace {

PackedVertexLayout MakeLayout(uint32_t size, uint32_t typeId, std::initializer_list<std::pair<int, int>> items)
{
    // Every offset starts at -1 so that any item not listed reads as absent; listed items must be
    // below 32.
    PackedVertexLayout layout{size, typeId, {}};
    std::fill(std::begin(layout.offsets), std::end(layout.offsets), -1);
    for (const auto& [item, offset] : items)
        layout.offsets[item] = offset;
    return layout;
}

}  // namespace

uint32_t PackedVertexLayout::Items() const
{
    uint32_t items = 0;
    // Item 0 is never counted; each item from 1 to 31 with an offset sets its own bit.
    for (int item = 1; item < 32; ++item) {
        if (offsets[item] >= 0)
            items |= 1u << item;
    }
    return items;
}

const PackedVertexLayout& PackedVertexPNT()
{
    static const PackedVertexLayout layout =
        MakeLayout(32, 18, {{ItemPosition, 0}, {ItemNormal, 12}, {ItemTexCoord0, 24}});
    return layout;
}

const PackedVertexLayout& PackedVertexPCT()
{
    static const PackedVertexLayout layout =
        MakeLayout(24, 19, {{ItemPosition, 0}, {ItemColour, 12}, {ItemTexCoord0, 16}});
    return layout;
}

const PackedVertexLayout& PackedVertexPNTA()
{
    static const PackedVertexLayout layout =
        MakeLayout(44, 99, {{ItemPosition, 0}, {ItemNormal, 12}, {ItemTexCoord0, 24}, {ItemTangent, 32}});
    return layout;
}

SharedVertexBlock* SharedVertexBlock::Make(uint32_t count, uint32_t elementSize)
{
    auto* block = new SharedVertexBlock();
    block->count = count;
    block->bytes.assign(size_t{count} * elementSize, 0);
    return block;
}

// The item mask passed to GeometryChunk is the layout's items plus the normal bit when separate
// normals are asked for, so a layout without a normal offset (PCT) still reports normals once the
// second array exists.
PackedGeometryChunk::PackedGeometryChunk(const PackedVertexLayout& layout, bool separateNormals, uint32_t vertexCount,
                                         uint32_t faceCount, uint32_t indexCount, uint32_t faceNormalCount,
                                         uint32_t flags)
    : GeometryChunk(OwnArrays{}, vertexCount, faceCount, indexCount, faceNormalCount, flags,
                    layout.Items() | (separateNormals ? 1u << ItemNormal : 0u)),
      layout_(layout),
      vertices_(SharedVertexBlock::Make(vertexCount, layout.size))
{
    // The separate normal array holds three floats (12 bytes) per vertex and is sized to the same
    // vertex count as the packed stream.
    if (separateNormals)
        normals_ = SharedVertexBlock::Make(vertexCount, 12);
}

// Each block is only deleted when this chunk held its last reference; blocks shared with instances
// stay alive for them.
PackedGeometryChunk::~PackedGeometryChunk()
{
    vertices_->Release();
    if (normals_)
        normals_->Release();
}

PackedGeometryChunk* PackedGeometryChunk::CreateInstance(uint32_t vertexCount, uint32_t faceCount, uint32_t indexCount,
                                                         uint32_t faceNormalCount) const
{
    return new PackedGeometryChunk(layout_, normals_ != nullptr, vertexCount, faceCount, indexCount, faceNormalCount,
                                   GetFlags());
}

PackedGeometryChunk* PackedGeometryChunk::CreateInstance() const
{
    // Made with separate normals when this chunk has them, so the copy
    // answers the same items (and merges where this one would).
    // Its index and face-normal arrays come with InitInstance.
    auto* copy = new PackedGeometryChunk(layout_, normals_ != nullptr, 0, GetFaceCount(), 0, 0, GetFlags());
    copy->InitInstance(*this);
    copy->SetVertexCount(GetVertexCount());
    copy->vertices_->Release();
    copy->vertices_ = vertices_;
    ++vertices_->references;
    if (normals_) {
        copy->normals_->Release();
        copy->normals_ = normals_;
        ++normals_->references;
    }
    return copy;
}

// Example: a 10-vertex block of 32-byte vertices (320 bytes) resized to 12 keeps all 320 bytes and
// zeroes the last 64; resized to 4 it keeps only the first 128.
SharedVertexBlock* PackedGeometryChunk::Copy(const SharedVertexBlock* from, uint32_t count, uint32_t elementSize)
{
    // The kept prefix is copied straight in and only what grows is zeroed:
    // clearing a block before copying over it doubles what a copy costs.
    auto* block = new SharedVertexBlock();
    block->count = count;
    const size_t size = size_t{count} * elementSize;
    const size_t keep = std::min(from->bytes.size(), size);
    block->bytes.reserve(size);
    block->bytes.assign(from->bytes.begin(), from->bytes.begin() + static_cast<ptrdiff_t>(keep));
    block->bytes.resize(size, 0);
    return block;
}

// Only a chunk that already has a static vertex buffer, with a display to build on, is rebuilt;
// otherwise nothing is touched.
void PackedGeometryChunk::RebuildVertexBuffer(Display* display)
{
    if (!GetStaticVertexBuffer() || !display)
        return;
    ReleaseVertexBuffer();
    InitializeBuffers(display, false);
}

// A new block is made even when this chunk holds the only reference, and the old block loses one
// reference, so other instances keep the unchanged data.
bool PackedGeometryChunk::DuplicateVertexArray(Display* display)
{
    SharedVertexBlock* copy = Copy(vertices_, vertices_->count, layout_.size);
    vertices_->Release();
    vertices_ = copy;
    if (normals_) {
        SharedVertexBlock* normals = Copy(normals_, normals_->count, 12);
        normals_->Release();
        normals_ = normals;
    }
    RebuildVertexBuffer(display);
    return true;
}

// The normal array is resized to the same vertex count as the packed stream, so both keep one
// entry per vertex and the same kept prefix.
bool PackedGeometryChunk::ResizeVertexArray(Display* display, uint32_t vertexCount)
{
    if (normals_) {
        SharedVertexBlock* normals = Copy(normals_, vertexCount, 12);
        normals_->Release();
        normals_ = normals;
    }
    SharedVertexBlock* copy = Copy(vertices_, vertexCount, layout_.size);
    vertices_->Release();
    vertices_ = copy;
    SetVertexCount(vertexCount);
    RebuildVertexBuffer(display);
    return true;
}

uint8_t* PackedGeometryChunk::GetVertexArray()
{
    // A chunk with zero vertices has an empty block and answers null rather than a pointer into
    // empty storage.
    return vertices_->bytes.empty() ? nullptr : vertices_->bytes.data();
}

// With separate normals the normal item is answered from its own array with a 12-byte stride;
// every other item is an offset into the interleaved stream with the layout's size as stride, e.g.
// PNT texture coordinates start at byte 24 and step by 32.
VertexStream PackedGeometryChunk::GetItem(int item)
{
    if (item == ItemNormal && normals_)
        return {12, normals_->bytes.empty() ? nullptr : normals_->bytes.data()};
    int offset = layout_.Offset(item);
    if (offset < 0 || vertices_->bytes.empty())
        return {};
    return {layout_.size, vertices_->bytes.data() + offset};
}

// A vertex type already set is returned unchanged, so registration with the display happens at
// most once per chunk; items are listed in ascending order, one for each offset the layout has.
uint32_t PackedGeometryChunk::AssignVertexType(Display* display)
{
    if (GetVertexType() || !display)
        return GetVertexType();
    std::vector<int> items;
    for (int item = 1; item < 32; ++item) {
        if (layout_.Offset(item) >= 0)
            items.push_back(item);
    }
    SetVertexType(display->RegisterVertexType(layout_.typeId, items));
    return GetVertexType();
}

}  // namespace Zel
