// The asset thumbnail request: which picture in an asset's folder shows it at a given width.
#include <string>
#include <string_view>

#include "daemon/asset_folders.h"
#include "daemon/asset_store.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/asset_store_replies.h"
#include "daemon/request_context.h"
#include "daemon/request_table.h"
#include "soup/soup_handle.h"
#include "zel/ascii.h"

namespace {

// The picture an asset without a "thumbnails" entry of the asked width still has.
constexpr const char* DefaultThumbnail = "thumbnail.jpg";

// The entry of `folder` that a name from a config means: its own spelling
// first, else the first whose letters match in any case (assets made on
// Windows spell their file names in any case). Only plain files and folders
// count, so a symbolic link never leads a client's copy out of the asset.
bool FindEntry(const std::string& folder, std::string_view name, KADFolderEntry::Type type, std::string& found)
{
    bool matched = false;
    for (const KADFolderEntry& entry : KADTypedFolderEntries(folder)) {
        if (entry.type != type || !Zel::AsciiEqualIgnoreCase(entry.name, name))
            continue;
        if (entry.name == name || !matched)
            found = entry.name;
        matched = true;
        if (entry.name == name)
            break;
    }
    return matched;
}

// The file a relative name from the asset's config names inside its folder;
// empty when there is none, or when the name would leave the folder.
std::string ResolveInside(const std::string& folder, const std::string& relative)
{
    std::string path = folder;
    std::string_view rest = relative;
    while (!rest.empty()) {
        size_t cut = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty() || part == "." || part == "..")
            return {};
        std::string entry;
        auto type = rest.empty() ? KADFolderEntry::Type::File : KADFolderEntry::Type::Folder;
        if (!FindEntry(path, part, type, entry))
            return {};
        path += "/" + entry;
    }
    return path == folder ? std::string() : path;
}

// The config's "thumbnails" list: { <n> { image "<file>" width <w> height <h> } … }.
std::string ListedThumbnail(const SoupHandle& config, std::int32_t width)
{
    SoupHandle list = config.GetNamedSoup(Zel::PString("thumbnails"));
    for (std::int32_t i = 0, count = list.CountTags(); i < count; ++i) {
        SoupHandle entry = list.GetIndexedSoup(i);
        if (entry.GetNamedTagAsInt(Zel::PString("width"), -1) == width)
            return entry.GetNamedTag(Zel::PString("image")).c_str();
    }
    return {};
}

}  // namespace

// Payload: KUID; int32 width. Reply: PStr store; Str the picture's absolute
// path; uint32 1 — or ("", "", 0) when the asset has no picture: the
// config's "thumbnails" entry of that width, else "thumbnail.jpg".
void KADHandleGetAssetThumbnail(KADRequestContext& context)
{
    KADAssetStore& store = KADAssetStore::Get(context);
    KUID id = context.request.ReadKUID();
    std::int32_t width = context.request.ReadInt32(0);
    KADAssetRecord record;
    std::string storeName;
    std::string folder;
    std::string picture;
    if (!id.IsNull() && store.Find(id, record) && KADReadableFolder(store, record, storeName, folder)) {
        SoupHandle config;
        std::string error;
        if (KADLoadFolderConfig(folder, config, error)) {
            std::string listed = ListedThumbnail(config, width);
            if (!listed.empty())
                picture = ResolveInside(folder, listed);
        }
        if (picture.empty())
            picture = ResolveInside(folder, DefaultThumbnail);
    }
    if (picture.empty())
        storeName.clear();
    KADWriteFolderReply(context.reply, storeName, picture);
    context.reply.WriteUInt32(picture.empty() ? 0 : 1);
}
