// Zel::Bitmap PNG reader, through libpng's simplified reading interface.
#include <png.h>

#include "zel/bitmap.h"

namespace Zel {

bool Bitmap::DecodePng(const uint8_t* bytes, size_t size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size))
        return false;
    image.format = PNG_FORMAT_RGBA;
    // The header may claim any size. Its pixels take at least a bit each, and
    // no deflate stream expands more than 1032 times: a file too small to
    // hold them is refused before room is made for them.
    const uint64_t leastBytes = uint64_t(image.width) * image.height / 8 / 1032;
    if (leastBytes > size || !Allocate(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr)) {
        png_image_free(&image);
        Clear();
        return false;
    }
    return true;
}

}  // namespace Zel
