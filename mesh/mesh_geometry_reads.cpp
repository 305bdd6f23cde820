// KorvelIndexedMeshDefinition: the read-only geometry interface, by chunk, material, influence and attachment.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "mesh/indexed_mesh_definition.h"

namespace {

// Copies one item of every vertex to a strided destination.
bool CopyItem(Zel::GeometryChunk* chunk, int item, uint32_t stride, void* destination)
{
    // A null chunk yields an empty stream, so the copy fails instead of dereferencing it.
    Zel::VertexStream from = chunk ? chunk->GetItem(item) : Zel::VertexStream{};
    if (!from || !destination)
        return false;
    // Copies ItemSize(item) bytes per vertex. The source is read at the chunk's own stride and the
    // destination written at the caller's, so stride must be at least that size or vertices
    // overlap.
    const uint32_t size = Zel::GeometryChunk::ItemSize(item);
    auto* to = static_cast<uint8_t*>(destination);
    for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
        memcpy(to + size_t{v} * stride, from.data + size_t{v} * from.stride, size);
    return true;
}

// A negative or too large index yields nullptr instead of an element.
template <class T>
const T* At(const std::vector<T>& items, int i)
{
    return i >= 0 && static_cast<size_t>(i) < items.size() ? &items[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

Zel::GeometryChunk* KorvelIndexedMeshDefinition::ChunkAt(int i) const
{
    // Both limits are checked because BuildFromConfig sets chunkCount_ before building the chunks
    // and can stop early, leaving chunks_ shorter than chunkCount_.
    if (i < 0 || i >= chunkCount_ || static_cast<size_t>(i) >= chunks_.Size())
        return nullptr;
    return chunks_[static_cast<size_t>(i)];
}

// Only materials_ bounds this lookup, since CreateMaterialFromRecord pushes or replaces materials
// by slot, apart from chunkCount_.
const Zel::Material* KorvelIndexedMeshDefinition::MaterialAt(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= materials_.Size())
        return nullptr;
    return materials_[static_cast<size_t>(i)];
}

uint32_t KorvelIndexedMeshDefinition::GetChunkVertexCount(int i) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return 0;
    return chunk->GetVertexCount();
}

uint32_t KorvelIndexedMeshDefinition::GetChunkIndexCount(int i) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return 0;
    return chunk->GetIndexCount();
}

uint32_t KorvelIndexedMeshDefinition::GetChunkFaceNormalCount(int i) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return 0;
    return chunk->GetFaceNormalCount();
}

// Counts the items present, not the highest one: a chunk with TexCoord0 and TexCoord2 answers 2.
uint32_t KorvelIndexedMeshDefinition::GetChunkTexCoordSetCount(int i) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return 0;
    uint32_t sets = 0;
    for (int item = Zel::ItemTexCoord0; item <= Zel::ItemTexCoord7; ++item)
        sets += chunk->HasItem(item) ? 1u : 0u;
    return sets;
}

// Counts, for each vertex of chunk i, how many weights across all influences name it, and keeps
// the largest count. Example: vertex 5 weighed by two influences and vertex 9 by one gives 2. A
// vertex listed twice by one influence counts twice.
uint32_t KorvelIndexedMeshDefinition::GetChunkMaxVertexInfluences(int i) const
{
    if (!ChunkAt(i))
        return 0;
    std::unordered_map<uint32_t, uint32_t> perVertex;
    uint32_t most = 0;
    for (const InfluenceDefinition& influence : influences_) {
        for (const InfluenceChunkWeights& entry : influence.entries) {
            // Entries for other chunks are skipped. Chunk numbers are compared as unsigned.
            if (entry.chunk != static_cast<uint32_t>(i))
                continue;
            for (const InfluenceWeight& weight : entry.weights)
                most = std::max(most, ++perVertex[weight.vertex]);
        }
    }
    return most;
}

bool KorvelIndexedMeshDefinition::CopyChunkPositions(int i, uint32_t stride, void* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    return CopyItem(chunk, Zel::ItemPosition, stride, destination);
}

bool KorvelIndexedMeshDefinition::CopyChunkTexCoords(int i, uint32_t set, uint32_t stride, void* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    // Because of the short-circuit, seen advances only on items that are present, so set n maps to
    // the n-th present item. With TexCoord0 and TexCoord2 present, set 1 copies TexCoord2 and set
    // 2 fails.
    uint32_t seen = 0;
    for (int item = Zel::ItemTexCoord0; item <= Zel::ItemTexCoord7; ++item) {
        if (chunk->HasItem(item) && seen++ == set)
            return CopyItem(chunk, item, stride, destination);
    }
    return false;
}

bool KorvelIndexedMeshDefinition::CopyChunkIndices(int i, uint16_t* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    if (!destination || !chunk->GetIndices())
        return false;
    // The destination must hold GetChunkIndexCount(i) entries of two bytes each.
    memcpy(destination, chunk->GetIndices(), size_t{chunk->GetIndexCount()} * sizeof(uint16_t));
    return true;
}

bool KorvelIndexedMeshDefinition::CopyChunkNormals(int i, uint32_t stride, void* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    return CopyItem(chunk, Zel::ItemNormal, stride, destination);
}

bool KorvelIndexedMeshDefinition::CopyChunkColours(int i, bool second, uint32_t defaultColour, uint32_t stride,
                                                   void* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    // Checked here so that a failed CopyItem below can only mean the chunk lacks the colour item,
    // which is the case where the default colour is written instead.
    if (!destination)
        return false;
    if (CopyItem(chunk, second ? Zel::ItemColour2 : Zel::ItemColour, stride, destination))
        return true;
    auto* to = static_cast<uint8_t*>(destination);
    // Four bytes of defaultColour per vertex, spaced by the caller's stride.
    for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
        memcpy(to + size_t{v} * stride, &defaultColour, 4);
    return true;
}

bool KorvelIndexedMeshDefinition::CopyChunkFaceNormals(int i, float* destination) const
{
    Zel::GeometryChunk* chunk = ChunkAt(i);
    if (!chunk)
        return false;
    if (!destination || !chunk->GetFaceNormals())
        return false;
    // Never copies more normals than there are faces: with 3 faces and 5 stored normals, 36 bytes
    // are copied.
    const uint32_t count = std::min(chunk->GetFaceCount(), chunk->GetFaceNormalCount());
    memcpy(destination, chunk->GetFaceNormals(), size_t{count} * 12);
    return true;
}

std::string KorvelIndexedMeshDefinition::GetMaterialName(int i) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return std::string();
    // After a fallback, this is the originally requested name, which CreateMaterialFromRecord sets
    // on the fallback material.
    return material->GetRequestName();
}

std::vector<TextureDefinition> KorvelIndexedMeshDefinition::GetMaterialTextures(int i) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return {};
    std::vector<TextureDefinition> textures;
    // Each texture use is copied out as slot, file and value.
    for (const Zel::Material::TextureUse& use : material->GetTextures())
        textures.push_back({use.slot, use.file, use.value});
    return textures;
}

bool KorvelIndexedMeshDefinition::GetMaterialFlag(int i) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return false;
    // Bit 0 is where CreateMaterialFromRecord stores the record's flag; the other bits are
    // ignored.
    return (material->GetFlags() & 1u) != 0;
}

float KorvelIndexedMeshDefinition::GetMaterialOpacity(int i) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return 0.0f;
    return material->GetOpacity();
}

bool KorvelIndexedMeshDefinition::GetDisplayMaterial(int i, Zel::DisplayMaterial& colours) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return false;
    colours = material->GetDisplayMaterial();
    return true;
}

uint32_t KorvelIndexedMeshDefinition::GetMaterialPropertyCount(int i) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return 0;
    return static_cast<uint32_t>(material->GetNumProperties());
}

std::string KorvelIndexedMeshDefinition::GetMaterialProperty(int i, uint32_t k, bool value) const
{
    const Zel::Material* material = MaterialAt(i);
    if (!material)
        return std::string();
    // A k past the last property answers an empty text instead of calling GetProperty.
    if (k >= material->GetNumProperties())
        return {};
    // Properties are name/value pairs: value picks the second, otherwise the first.
    return value ? material->GetProperty(k).second : material->GetProperty(k).first;
}

std::string KorvelIndexedMeshDefinition::GetInfluenceName(int i) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    return influence ? influence->name : std::string();
}

std::string KorvelIndexedMeshDefinition::GetInfluenceParentName(int i) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    return influence ? influence->parent : std::string();
}

bool KorvelIndexedMeshDefinition::GetInfluencePosition(int i, float position[3]) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    if (influence)
        memcpy(position, influence->position, sizeof influence->position);
    return influence != nullptr;
}

bool KorvelIndexedMeshDefinition::GetInfluenceOrientation(int i, float quaternion[4]) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    // The orientation is stored as a 3 x 3 matrix and converted back on every call, while the
    // position is copied as stored.
    if (influence)
        Zel::QuaternionFromMatrix(influence->orientation, quaternion);
    return influence != nullptr;
}

uint32_t KorvelIndexedMeshDefinition::GetInfluenceChunkCount(int i) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    return influence ? static_cast<uint32_t>(influence->entries.size()) : 0;
}

uint32_t KorvelIndexedMeshDefinition::GetInfluenceChunkIndex(int i, uint32_t j) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    // 0 is also a valid chunk index, so callers must check j against GetInfluenceChunkCount to
    // tell a miss from chunk 0.
    return influence && j < influence->entries.size() ? influence->entries[j].chunk : 0;
}

uint32_t KorvelIndexedMeshDefinition::GetInfluenceWeightCount(int i, uint32_t j) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    return influence && j < influence->entries.size() ? static_cast<uint32_t>(influence->entries[j].weights.size()) : 0;
}

// The destination must hold GetInfluenceWeightCount(i, j) weights, which are copied in stored
// order.
bool KorvelIndexedMeshDefinition::CopyInfluenceWeights(int i, uint32_t j, InfluenceWeight* destination) const
{
    const InfluenceDefinition* influence = At(influences_, i);
    if (!influence || j >= influence->entries.size() || !destination)
        return false;
    std::copy(influence->entries[j].weights.begin(), influence->entries[j].weights.end(), destination);
    return true;
}

std::string KorvelIndexedMeshDefinition::GetAttachmentName(int i) const
{
    const MeshAttachment* attachment = At(attachments_, i);
    return attachment ? attachment->name : std::string();
}

bool KorvelIndexedMeshDefinition::GetAttachmentOrientation(int i, float quaternion[4]) const
{
    const MeshAttachment* attachment = At(attachments_, i);
    // Converted from the stored matrix, as for influences.
    if (attachment)
        Zel::QuaternionFromMatrix(attachment->orientation, quaternion);
    return attachment != nullptr;
}

bool KorvelIndexedMeshDefinition::GetAttachmentPosition(int i, float position[3]) const
{
    const MeshAttachment* attachment = At(attachments_, i);
    if (attachment)
        memcpy(position, attachment->position, sizeof attachment->position);
    return attachment != nullptr;
}
