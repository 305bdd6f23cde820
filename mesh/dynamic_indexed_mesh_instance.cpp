// KorvelDynamicIndexedMeshInstance: set-up from a skinned definition, copies with their own skeleton, and the per-frame skin update.
#include "mesh/dynamic_indexed_mesh_instance.h"

#include "zel/display.h"

KorvelDynamicIndexedMeshInstance::KorvelDynamicIndexedMeshInstance(Zel::RenderKernel* kernel)
    : KorvelIndexedMeshInstance(kernel)
{}

void KorvelDynamicIndexedMeshInstance::SetUp(Zel::Resource* resource, const KorvelIndexedMeshDefinition& definition)
{
    SetResource(resource);
    SetDefinition(definition);
    // Every chunk is the instance's own before the bones are built: software
    // skinning rewrites its positions, and a display-skinned chunk's slots
    // point at our bones' matrices.
    MakeChunkArrayUnique();
    for (uint32_t i = 0; i < chunkCount_; ++i) {
        MakeChunkUnique(i);
        if (chunks_[i]->GetInfluenceMatrices().empty())
            chunks_[i]->SetFlags(chunks_[i]->GetFlags() | ChunkFlagRefused);
    }
    SetUpSkinning(definition, *this, chunkCount_, chunks_);
    definition.AddAttachmentPoints(*this);
}

KorvelIndexedMeshInstance* KorvelDynamicIndexedMeshInstance::CreateInstance() const
{
    auto* copy = new KorvelDynamicIndexedMeshInstance(kernel_);
    CopyInto(*copy);
    copy->CopySkinning(*this, *copy);
    // Software-skinned chunks too: each instance's skin update rewrites their
    // positions, and a draw the alpha cache defers would show the other's.
    copy->MakeChunkArrayUnique();
    for (uint32_t i = 0; i < copy->chunkCount_; ++i)
        copy->MakeChunkUnique(i);
    // The copied slots still point at this instance's bones.
    copy->AssignBoneMatrices(copy->chunkCount_, copy->chunks_);
    return copy;
}

void KorvelDynamicIndexedMeshInstance::UpdateSkin(uint32_t frame)
{
    KorvelInfluenceMesh::UpdateSkin(chunkCount_, chunks_, frame, 0);
}

void KorvelDynamicIndexedMeshInstance::Render(Zel::Display* display, const Zel::Viewport& viewport, Zel::Matrix4 matrix)
{
    UpdateSkin(display ? display->GetFrameNumber() : 0);
    KorvelIndexedMeshInstance::Render(display, viewport, matrix);
}

void KorvelDynamicIndexedMeshInstance::RenderGeometry(Zel::Display* display, const Zel::Viewport& viewport,
                                                      const Zel::Matrix4& matrix, bool lighting)
{
    UpdateSkin(display ? display->GetFrameNumber() : 0);
    KorvelIndexedMeshInstance::RenderGeometry(display, viewport, matrix, lighting);
}
