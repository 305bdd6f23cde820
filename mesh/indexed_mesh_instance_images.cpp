// KorvelIndexedMeshInstance: projected vertex outlines, texture images replaced from bitmaps, and the material of a face.
#include <cstring>

#include "mesh/indexed_mesh_instance.h"
#include "zel/bitmap.h"
#include "zel/material.h"
#include "zel/material_texture.h"

// Walks chunks up to the smaller of chunkCount_ and the array size, and a chunk without a position
// stream adds nothing. Only x and y come out, so offset[2] and the matrix's third column are
// unused. Example: the identity matrix, offset (2, 3, 9) and vertex (1, 5, 7) give (1 + 2, 5 + 3)
// = (3, 8).
void KorvelIndexedMeshInstance::CollectProjectedVertices(ChunkedList<std::array<float, 2>, 13>& points,
                                                         const float matrix[9], const float offset[3]) const
{
    for (uint32_t c = 0; c < chunkCount_ && c < chunks_.Size(); ++c) {
        Zel::VertexStream positions = chunks_[c]->GetItem(Zel::ItemPosition);
        for (uint32_t v = 0; positions && v < chunks_[c]->GetVertexCount(); ++v) {
            float p[3];
            // memcpy reads the three floats at any stride without needing the stream to be
            // float-aligned.
            memcpy(p, positions.data + size_t{v} * positions.stride, sizeof p);
            points.PushBack({p[0] * matrix[0] + p[1] * matrix[3] + p[2] * matrix[6] + offset[0],
                             p[0] * matrix[1] + p[1] * matrix[4] + p[2] * matrix[7] + offset[1]});
        }
    }
}

bool KorvelIndexedMeshInstance::LoadTextureImage(int a, int b, uint32_t material, int texture, const char* path)
{
    Zel::Bitmap bitmap;
    if (!path || !bitmap.Load(path))
        return false;
    return SetTextureImage(a, b, material, texture, bitmap);
}

bool KorvelIndexedMeshInstance::SetTextureImage(int a, int b, uint32_t material, int texture, const Zel::Bitmap& bitmap)
{
    // Materials are indexed per chunk, so the index must be below the chunk count as well as the
    // array size.
    if (material >= chunkCount_ || material >= materials_.Size() || !materials_[material])
        return false;
    Zel::Texture* target = materials_[material]->GetTexture(texture);
    if (!target)
        return false;
    int format = 0;
    switch (static_cast<int>(bitmap.GetFormat())) {
    case 1:
        format = 5;
        break;
    case 2:
        format = 1;
        break;
    case 3:
        format = 3;
        break;
    case 4:
        format = 8;
        break;
    default:
        return false;
    }
    // a and b are passed through unchanged, and the size comes from the bitmap.
    return target->UpdateImage(a, b, bitmap.Width(), bitmap.Height(), format);
}

Zel::Material* KorvelIndexedMeshInstance::GetFaceMaterial(const MeshFaceDescriptor& face) const
{
    if (face.chunk >= chunkCount_ || face.chunk >= materials_.Size())
        return nullptr;
    return materials_[face.chunk];
}
