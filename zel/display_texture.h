// The recording display's texture: its size and format and what was copied into it; nothing reaches a GPU.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zel {

class DisplayTexture {
public:
    DisplayTexture(int width, int height, int format) : width_(width), height_(height), format_(format) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The display format code the maker asked for.
    int Format() const { return format_; }
    // Copies a whole image (four bytes a pixel); false, keeping the
    // texture as it was, when the bytes are not exactly its size.
    bool Copy(const void* pixels, std::size_t bytes)
    {
        if (pixels == nullptr || bytes != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4)
            return false;
        ++copies_;
        return true;
    }
    int Copies() const { return copies_; }

private:
    int width_;
    int height_;
    int format_;
    int copies_ = 0;
};

// One vertex of a primitive drawn from the caller's memory: target pixels,
// depth, ARGB colour, texture coordinates.
struct DisplayVertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};

}  // namespace Zel
