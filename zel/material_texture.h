// Counted textures as materials hold them, the display's shared textures and the texture manager that finds a texture by name.
#pragma once

#include <string>

#include "zel/reference_count.h"

namespace Zel {

class Resource;
class TextureSource;

// Nothing is uploaded: a texture is its name, whether it loaded, whether it
// is a cube map, and how often it was asked to activate.
class Texture : public ReferenceCount {
public:
    explicit Texture(std::string name, bool loaded = true, bool cube = false)
        : name_(std::move(name)), loaded_(loaded), cube_(cube)
    {}
    ~Texture() override;
    const std::string& GetName() const { return name_; }
    bool IsLoaded() const { return loaded_; }
    // Loads what is not loaded yet; false, and not loaded, for a texture
    // whose image cannot be had. A texture with a resource of its own loads
    // by locking it (the lock is held until the texture goes).
    bool Load();
    bool HasFailed() const { return failed_; }
    // The resource the image comes from, when the texture has one of its
    // own (one reference held); its load state tells an image that failed
    // from one still to come.
    void SetResource(Resource* resource);
    Resource* GetResource() const { return resource_; }
    // The resource's IsAllLoaded: 0 loaded, 1 failed, 4 not yet; 0 without one.
    int GetResourceState() const;
    // The image cannot be had (a file gone or damaged since it was found).
    void SetFailed(bool failed) { failed_ = failed; }
    bool IsCube() const { return cube_; }
    float GetPriority() const { return priority_; }
    void SetPriority(float priority) { priority_ = priority; }
    void Activate(int) { ++activations_; }
    int GetActivations() const { return activations_; }
    // The image replaced by one of width x height in a display format (a and
    // b pass through as the engine's); recorded, nothing is uploaded. False
    // for an empty image.
    bool UpdateImage(int a, int b, int width, int height, int displayFormat)
    {
        if (width <= 0 || height <= 0)
            return false;
        lastUpdate_ = {a, b, width, height, displayFormat};
        ++imageUpdates_;
        loaded_ = true;
        return true;
    }
    struct ImageUpdate {
        int a = 0, b = 0, width = 0, height = 0, displayFormat = 0;
    };
    int GetImageUpdates() const { return imageUpdates_; }
    const ImageUpdate& GetLastImageUpdate() const { return lastUpdate_; }
    // A private copy (one reference for the caller).
    Texture* Duplicate() const;

private:
    std::string name_;
    bool loaded_;
    bool cube_;
    bool failed_ = false;
    Resource* resource_ = nullptr;
    bool locked_ = false;
    ImageUpdate lastUpdate_;
    int imageUpdates_ = 0;
    float priority_ = 0.0f;
    int activations_ = 0;
};

// The display's shared textures; number 0 is a 1x1 white image.
class SharedTextureCollection {
public:
    SharedTextureCollection();
    ~SharedTextureCollection();
    SharedTextureCollection(const SharedTextureCollection&) = delete;
    SharedTextureCollection& operator=(const SharedTextureCollection&) = delete;

    // One new reference, or null for another number or when told to refuse.
    Texture* GetTexture(int number);
    void SetRefuse(bool refuse) { refuse_ = refuse; }

private:
    Texture* white_;
    bool refuse_ = false;
};

// Finds textures by name through a source of files; a texture whose file
// does not load is not found.
class TextureManager {
public:
    void SetSource(TextureSource* source) { source_ = source; }
    // One new reference, or null.
    Texture* Find(const std::string& name) const;

private:
    TextureSource* source_ = nullptr;
};

}  // namespace Zel
