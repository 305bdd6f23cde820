// The wait screen's render target over an engine display.
#include "foundation/base/blocking_screen_display.h"

#include <utility>

#include "zel/bitmap.h"
#include "zel/display.h"

namespace {

constexpr int PictureTextureFormat = 3;
constexpr float FrameTime = 1.0f / 30.0f;

// The window messages of keyboard and mouse input, which a wait swallows.
constexpr std::uint32_t FirstKeyMessage = 0x100, LastKeyMessage = 0x109;
constexpr std::uint32_t FirstMouseMessage = 0x200, LastMouseMessage = 0x20D;

// The colour and alpha arguments of the picture's one texture stage
// (state, value): the texture's colour and alpha as they are. Made once and
// shared by every target.
const Zel::StageStateSettings& PictureStageArguments()
{
    static const Zel::StageStateSettings arguments = {
        {1, 2},  // colour operation: select argument 1
        {2, 2},  // colour argument 1: the texture
        {4, 2},  // alpha operation: select argument 1
        {5, 2},  // alpha argument 1: the texture
    };
    return arguments;
}

void DiscardInput(Zel::Display& display)
{
    std::uint32_t message = 0;
    while (display.PeekWindowMessage(FirstKeyMessage, LastKeyMessage, message)) {}
    while (display.PeekWindowMessage(FirstMouseMessage, LastMouseMessage, message)) {}
}

// The first message that is not input.
bool PeekOtherMessage(Zel::Display& display, std::uint32_t& message)
{
    return display.PeekWindowMessage(0, FirstKeyMessage - 1, message) ||
           display.PeekWindowMessage(LastKeyMessage + 1, FirstMouseMessage - 1, message) ||
           display.PeekWindowMessage(LastMouseMessage + 1, UINT32_MAX, message);
}

// The display states the wait screen changes, saved before it draws.
struct SavedDisplayState {
    int blendSource = 0;
    int blendDestination = 0;
    int cullMode = 0;
    bool alphaTest = false;
    bool alphaBlend = false;
    bool depthWrite = false;
    bool depthTest = false;
    bool lighting = false;
    int matrixMode = 0;
    Zel::Matrix16 modelView = Zel::kIdentityMatrix;
    Zel::Matrix16 projection = Zel::kIdentityMatrix;
    Zel::DisplayViewport viewport;
    Zel::TextureStageSettings stage0;

    explicit SavedDisplayState(const Zel::DisplayState& state)
        : blendSource(state.blendSource),
          blendDestination(state.blendDestination),
          cullMode(state.cullMode),
          alphaTest(state.alphaTest),
          alphaBlend(state.blendEnable),
          depthWrite(state.depthWrite),
          depthTest(state.depthTest),
          lighting(state.lighting),
          matrixMode(state.matrixMode),
          modelView(state.modelView),
          projection(state.projection),
          viewport(state.viewport),
          stage0(state.stages[0])
    {}

    void Restore(Zel::Display& display) const
    {
        display.SetLighting(lighting);
        display.SetCullMode(cullMode);
        display.SetBlendFunction(blendSource, blendDestination);
        display.SetAlphaTest(alphaTest);
        display.SetBlendEnable(alphaBlend);
        display.SetDepthTest(depthTest);
        display.SetDepthWrite(depthWrite);
        display.LoadProjection(projection);
        display.LoadModelView(modelView);
        display.SetMatrixMode(matrixMode);
        // A viewport without a size was never set: the whole target stays.
        if (viewport.width > 0 && viewport.height > 0)
            display.SetViewport(viewport);
        // Removing the material puts back what the stage held.
        display.BindStage(0, stage0.texture, stage0.stageState);
    }
};

}  // namespace

BlockingScreenDisplayTarget::BlockingScreenDisplayTarget(Zel::Display& display, std::string rootFolder)
    : display_(display), rootFolder_(std::move(rootFolder))
{}

BlockingScreenDisplayTarget::~BlockingScreenDisplayTarget()
{
    ReleasePicture();
}

bool BlockingScreenDisplayTarget::LoadPicture(const char* name, const char* folder)
{
    ReleasePicture();
    Zel::Bitmap bitmap;
    std::string path = rootFolder_ + "/" + folder + "/" + name;
    if (!bitmap.Load(path.c_str()) || bitmap.GetFormat() == Zel::Bitmap::FormatCompressed)
        return false;
    texture_ = display_.CreateTexture(bitmap.Width(), bitmap.Height(), PictureTextureFormat);
    if (texture_ != nullptr && texture_->Copy(bitmap.Pixels().data(), bitmap.Pixels().size()))
        material_ = display_.CreateStageState(PictureStageArguments());
    if (material_ == 0) {
        ReleasePicture();
        return false;
    }
    return true;
}

void BlockingScreenDisplayTarget::ReleasePicture()
{
    if (texture_ != nullptr)
        display_.ReleaseTexture(texture_);
    if (material_ != 0)
        display_.ReleaseStageState(material_);
    texture_ = nullptr;
    material_ = 0;
}

void BlockingScreenDisplayTarget::GetTargetSize(float& width, float& height)
{
    display_.GetTargetSize(width, height);
}

void BlockingScreenDisplayTarget::DrawPicture(const BlockingScreenRect& rect)
{
    if (texture_ == nullptr)
        return;
    SavedDisplayState saved(display_.GetState());
    display_.SetLighting(false);
    display_.SetCullMode(0);
    display_.SetBlendFunction(Zel::BlendOne, Zel::BlendZero);
    display_.SetAlphaTest(false);
    display_.SetBlendEnable(false);
    display_.SetDepthTest(false);
    display_.SetDepthWrite(false);
    display_.Set2DViewNormalized(false);
    display_.SetMatrixMode(0);
    display_.LoadModelView(Zel::kIdentityMatrix);
    float width = 0.0f, height = 0.0f;
    display_.GetTargetSize(width, height);
    display_.SetViewport({0, 0, static_cast<int>(width), static_cast<int>(height)});
    display_.BindStage(0, texture_, material_);

    const std::uint32_t white = 0xFFFFFFFF;
    const Zel::DisplayVertex corners[4] = {
        {rect.left, rect.top, 0.5f, white, rect.u0, rect.v0},
        {rect.right, rect.top, 0.5f, white, rect.u1, rect.v0},
        {rect.right, rect.bottom, 0.5f, white, rect.u1, rect.v1},
        {rect.left, rect.bottom, 0.5f, white, rect.u0, rect.v1},
    };
    const Zel::DisplayVertex triangles[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
    // Inside a frame someone else opened, the picture ends that frame and a
    // new one is opened for them.
    bool frameWasOpen = display_.IsInFrame();
    if (!frameWasOpen)
        display_.BeginFrame(FrameTime);
    display_.DrawUserPrimitives(triangles, 6);
    display_.EndFrame();
    if (frameWasOpen)
        display_.BeginFrame(FrameTime);

    saved.Restore(display_);
}

void BlockingScreenDisplayTarget::PumpMessages()
{
    DiscardInput(display_);
    std::uint32_t message = 0;
    while (PeekOtherMessage(display_, message)) {
        display_.DispatchWindowMessage(message);
        DiscardInput(display_);
    }
}
