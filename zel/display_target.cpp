// The recording display's target: its size, viewport and 2D view, frames, textures, caller-memory draws and window messages.
#include <algorithm>

#include "zel/display.h"

namespace Zel {

// Keeps the headless target's state. The 2D view rewrites the projection and model-view in the
// state block. Frames toggle inFrame_, bracket FrameBegin and FrameEnd events, and advance the
// frame counter on each successful end. Textures live on the heap in textures_ until
// ReleaseTexture deletes them. Caller-memory draws log a bounding box, and window messages form a
// test-fed queue whose dispatch is only recorded.
void Display::Set2DViewNormalized(bool flipped)
{
    // x' = 2x - 1; y' = 1 - 2y (or 2y - 1 when flipped).
    Matrix16 view = kIdentityMatrix;
    // Translation is in elements 12 and 13, so x = 0.5 maps to 2 * 0.5 - 1 = 0, the centre, and
    // unflipped y = 0 maps to +1, the top.
    view[0] = 2.0f;
    view[5] = flipped ? 2.0f : -2.0f;
    view[12] = -1.0f;
    view[13] = flipped ? -1.0f : 1.0f;
    state_.projection = view;
    state_.modelView = kIdentityMatrix;
}

void Display::SetTargetSize(int width, int height)
{
    // Negative sizes clamp to 0; a zero size is kept as given.
    targetWidth_ = std::max(width, 0);
    targetHeight_ = std::max(height, 0);
}

void Display::GetTargetSize(float& width, float& height) const
{
    width = static_cast<float>(targetWidth_);
    height = static_cast<float>(targetHeight_);
}

bool Display::BeginFrame(float frameTime)
{
    if (inFrame_)
        return false;
    inFrame_ = true;
    Record(DisplayEventKind::FrameBegin).values[0] = frameTime;
    return true;
}

bool Display::EndFrame()
{
    if (!inFrame_)
        return false;
    inFrame_ = false;
    Record(DisplayEventKind::FrameEnd);
    // The frame number moves only here, after a successful end, never at BeginFrame.
    NextFrame();
    return true;
}

DisplayTexture* Display::CreateTexture(int width, int height, int format)
{
    // The size test short-circuits first, so an invalid size returns null without using up a
    // SetRefuseAfter allowance.
    if (width <= 0 || height <= 0 || Refuses(Factory::Textures))
        return nullptr;
    DisplayTexture* texture = new DisplayTexture(width, height, format);
    textures_.insert(texture);
    return texture;
}

bool Display::ReleaseTexture(DisplayTexture* texture)
{
    // Erasing before deleting means an unknown or already released pointer is never deleted.
    if (textures_.erase(texture) == 0)
        return false;
    delete texture;
    return true;
}

void Display::DrawUserPrimitives(const DisplayVertex* vertices, int vertexCount)
{
    if (vertices == nullptr || vertexCount <= 0)
        return;
    DisplayEvent& event = Record(DisplayEventKind::DrawUser);
    event.object = state_.stages[0].texture;
    event.a = vertexCount;
    // The box is seeded with the first vertex, so min and max need no sentinel; vertices (10, 20)
    // and (30, 5) give left 10, top 5, right 30, bottom 20.
    event.values = {vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
    for (int i = 1; i < vertexCount; ++i) {
        event.values[0] = std::min(event.values[0], vertices[i].x);
        event.values[1] = std::min(event.values[1], vertices[i].y);
        event.values[2] = std::max(event.values[2], vertices[i].x);
        event.values[3] = std::max(event.values[3], vertices[i].y);
    }
}

bool Display::PeekWindowMessage(uint32_t first, uint32_t last, uint32_t& message)
{
    // The earliest queued match wins; messages before it that are outside the range stay queued in
    // order.
    auto found =
        std::find_if(messages_.begin(), messages_.end(), [&](uint32_t id) { return id >= first && id <= last; });
    if (found == messages_.end())
        return false;
    message = *found;
    messages_.erase(found);
    return true;
}

void Display::DispatchWindowMessage(uint32_t message)
{
    Record(DisplayEventKind::Dispatch).a = static_cast<int>(message);
}

}  // namespace Zel
