// Textures and the resources their images come from, the shared white texture and finding textures by name.
#include "zel/material_texture.h"

#include "zel/material.h"
#include "zel/resource.h"

namespace Zel {

Texture::~Texture()
{
    // Releasing through SetResource unlocks the resource before dropping the reference, so a
    // loaded texture gives back both.
    SetResource(nullptr);
}

void Texture::SetResource(Resource* resource)
{
    // The new reference is taken before the old one is released, so passing the resource already
    // held never lets its count fall to zero in between.
    if (resource)
        resource->AddReference();
    if (resource_) {
        if (locked_)
            resource_->Unlock();
        resource_->ReleaseReference();
    }
    resource_ = resource;
    locked_ = false;
}

bool Texture::Load()
{
    if (resource_ && !locked_ && !failed_) {
        // A Lock result of 0 counts as success. A failed lock leaves locked_ false, so a later
        // Load tries again.
        locked_ = resource_->Lock() == 0;
        loaded_ = locked_;
        return loaded_;
    }
    // With no resource, or one already locked, the texture counts as loaded unless it has failed.
    // A failed texture reports whatever loaded_ already held.
    if (!failed_)
        loaded_ = true;
    return loaded_;
}

int Texture::GetResourceState() const
{
    return resource_ ? resource_->IsAllLoaded() : 0;
}

Texture* Texture::Duplicate() const
{
    Texture* copy = new Texture(name_, loaded_, cube_);
    copy->priority_ = priority_;
    copy->failed_ = failed_;
    if (resource_) {
        copy->SetResource(resource_);
        // A loaded copy holds the image as the original does.
        if (locked_)
            copy->locked_ = resource_->Lock() == 0;
    }
    return copy;
}

SharedTextureCollection::SharedTextureCollection() : white_(new Texture("SharedTexture0")) {}

SharedTextureCollection::~SharedTextureCollection()
{
    white_->ReleaseReference();
}

Texture* SharedTextureCollection::GetTexture(int number)
{
    if (number != 0 || refuse_)
        return nullptr;
    // The caller gets its own reference; the one made at construction stays with the collection
    // until its destructor.
    white_->AddReference();
    return white_;
}

Texture* TextureManager::Find(const std::string& name) const
{
    if (!source_ || name.empty() || !source_->Load(name))
        return nullptr;
    return new Texture(name);
}

}  // namespace Zel
