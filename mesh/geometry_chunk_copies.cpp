// Chunk copies the instances make: private copies, appended geometry and blend-index remapping.
#include "mesh/geometry_chunk_copies.h"

#include <cstring>

Zel::GeometryChunk* CopyGeometryChunk(Zel::GeometryChunk& chunk, bool withMatrixSlots, Zel::Display* display)
{
    // Through the chunk's own class: a generic chunk of the same items would
    // take none of a packed layout's vertices (their strides differ) and
    // would lose its vertex type.
    Zel::GeometryChunk* copy = chunk.CreateInstance();
    copy->DuplicateVertexArray(display);
    if (!withMatrixSlots)
        copy->ResetMatrixArray();
    return copy;
}

Zel::GeometryChunk* AppendGeometryChunk(Zel::GeometryChunk& target, Zel::GeometryChunk& source, Zel::Display* display)
{
    // Only lists join without changing what either drew: a strip or fan
    // would bridge the two with faces of its own.
    if (Zel::GeometryTypeFromChunkFlags(target.GetFlags()) != Zel::GeometryList ||
        Zel::GeometryTypeFromChunkFlags(source.GetFlags()) != Zel::GeometryList ||
        target.GetItems() != source.GetItems())
        return nullptr;
    if (uint64_t{target.GetVertexCount()} + source.GetVertexCount() > 0x10000)
        return nullptr;
    Zel::GeometryChunk* joined = CopyGeometryChunk(target, true, display);
    if (!joined->AppendChunk(display, source)) {
        joined->ReleaseReference();
        return nullptr;
    }
    return joined;
}

bool RemapBlendIndices(uint32_t first, Zel::GeometryChunk& chunk, const std::vector<int>& slotMap)
{
    Zel::VertexStream blend = chunk.GetItem(Zel::ItemBlendIndices);
    if (!blend || first >= chunk.GetVertexCount())
        return false;
    size_t slots = chunk.GetInfluenceMatrices().size();
    for (uint32_t v = first; v < chunk.GetVertexCount(); ++v) {
        uint8_t* bytes = blend.data + size_t{v} * blend.stride;
        for (int k = 0; k < 4; ++k) {
            size_t slot = bytes[k] / 3u;
            // A byte the map cannot answer is as out of range as one past the
            // chunk's slots: the map is the source's, which may hold fewer.
            if (slot >= slots || slot >= slotMap.size() || slotMap[slot] < 0)
                break;
            bytes[k] = static_cast<uint8_t>(slotMap[slot] * 3);
        }
    }
    return true;
}
