// FontCache: fonts kept in the order they were first asked for, for the life of the process.
#include "zel/font_cache.h"

#include <atomic>
#include <deque>
#include <memory>
#include <utility>

#include "zel/tt_font.h"

namespace Zel {

namespace {

// Each entry owns its font through a unique_ptr, so the TTFont* handed out by GetFont keeps its
// address while the deque grows; the pointer dangles only once Clear destroys the entry.
struct CachedFont {
    FontCacheEntry key;
    std::unique_ptr<TTFont> font;
};

// Script thread only, like the fonts themselves: no lock.
std::deque<CachedFont>& Entries()
{
    // A function-local static is built on first use, so GetFont may run before any other start-up
    // code has touched the cache.
    static std::deque<CachedFont> entries;
    return entries;
}

// The kernel new fonts take; set by start-up, cleared at shutdown.
std::atomic<RenderKernel*>& ApplicationKernel()
{
    static std::atomic<RenderKernel*> kernel{nullptr};
    return kernel;
}

}  // namespace

bool FontCacheEntry::SameKey(const FontCacheEntry& other) const
{
    // Charset and face compare by Node(), the interned identity, rather than by text; every style
    // byte and the size must also match exactly.
    return bold == other.bold && italic == other.italic && underline == other.underline &&
           strikeOut == other.strikeOut && shadow == other.shadow && antialiased == other.antialiased &&
           size == other.size && charset.Node() == other.charset.Node() && face.Node() == other.face.Node();
}

uint8_t FontCacheEntry::StyleFlags() const
{
    uint8_t flags = 0;
    flags |= bold ? TTFont::StyleBold : 0;
    flags |= underline ? TTFont::StyleUnderline : 0;
    flags |= italic ? TTFont::StyleItalic : 0;
    flags |= strikeOut ? TTFont::StyleStrikeOut : 0;
    flags |= shadow ? TTFont::StyleShadow : 0;
    flags |= antialiased ? TTFont::StyleAntialiased : 0;
    return flags;
}

TTFont* FontCache::GetFont(const FontCacheEntry& key)
{
    // Linear search in first-request order; the first entry whose key matches wins, and a new
    // entry is only ever added after this search fails.
    for (CachedFont& entry : Entries()) {
        if (entry.key.SameKey(key))
            return entry.font.get();
    }
    // The kernel is read once, when the font is made, so fonts created before SetRenderKernel keep
    // a null kernel.
    auto font = std::make_unique<TTFont>(ApplicationKernel().load());
    const char* charset = key.charset.IsNull() ? nullptr : key.charset.c_str();
    const char* face = key.face.IsNull() ? nullptr : key.face.c_str();
    // On failure the unique_ptr frees the font and nothing is pushed, so a later request with the
    // same key tries again.
    if (!font->Init(charset, face, key.size, key.StyleFlags()))
        return nullptr;
    // The key is stored by value, so the caller's FontCacheEntry may change or go away afterwards.
    Entries().push_back(CachedFont{key, std::move(font)});
    return Entries().back().font.get();
}

size_t FontCache::Count()
{
    return Entries().size();
}

void FontCache::Clear()
{
    Entries().clear();
}

void FontCache::SetRenderKernel(RenderKernel* kernel)
{
    ApplicationKernel().store(kernel);
}

}  // namespace Zel
