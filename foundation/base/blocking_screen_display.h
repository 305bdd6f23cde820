// The wait screen's render target over an engine display: the picture as a texture, one frame drawn with the display's state kept, and the message pump.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/base/blocking_screen.h"

namespace Zel {
class Display;
class DisplayTexture;
}  // namespace Zel

class BlockingScreenDisplayTarget : public BlockingScreenTarget {
public:
    // The picture's folder is looked for below the root folder.
    BlockingScreenDisplayTarget(Zel::Display& display, std::string rootFolder);
    ~BlockingScreenDisplayTarget() override;
    BlockingScreenDisplayTarget(const BlockingScreenDisplayTarget&) = delete;
    BlockingScreenDisplayTarget& operator=(const BlockingScreenDisplayTarget&) = delete;

    // A texture of the bitmap's size in display format 3 with the bitmap
    // copied in, and the material (a stage state) that draws it; false,
    // holding neither, when any step fails.
    bool LoadPicture(const char* name, const char* folder) override;
    void ReleasePicture() override;
    void GetTargetSize(float& width, float& height) override;
    // One frame of 1/30 s: the screen's states set, the rectangle drawn as
    // two triangles, and the states it changed put back as they were.
    void DrawPicture(const BlockingScreenRect& rect) override;
    // Discards keyboard and mouse messages and dispatches every other one.
    void PumpMessages() override;

private:
    Zel::Display& display_;
    std::string rootFolder_;
    Zel::DisplayTexture* texture_ = nullptr;
    std::uint32_t material_ = 0;
};
