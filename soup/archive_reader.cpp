// Opening content archives with their checks, and normalising an entry into the config to install.
#include "soup/archive_reader.h"

#include "soup/archive_names.h"
#include "soup/asset_id_table.h"
#include "soup/tdb_binary_file.h"

namespace {
// The only package version OpenArchive accepts. A missing version tag reads as 0, so it is refused
// with the same "newer version" message as any other mismatch.
constexpr int32_t kSupportedPackageVersion = 1;
}

Zel::PString OpenArchive(SoupHandle& archive, const Zel::PString& folderName, const char* path)
{
    const ArchiveTagNames& names = ArchiveNames();
    // Three checks follow, in this order: the kind, then the table counts, then the version. Each
    // failure clears the handle and returns its message, and only the empty string means success.
    archive.LoadFromFile(folderName, path);
    if (archive.GetNamedTag(names.kind).ToLower() != "archive") {
        archive.Clear();
        return Zel::PString("Content could not be read, as the file is not a valid CDP");
    }
    // The contents table and the asset list must hold the same number of tags; any difference is
    // reported as damage, whichever side is longer.
    if (archive.GetNamedSoup(names.contentsTable).CountTags() != archive.GetNamedSoup(names.assets).CountTags()) {
        archive.Clear();
        return Zel::PString("Content could not be read, as the CDP file is damaged");
    }
    if (archive.GetNamedTagAsInt(names.packageVersion, 0) != kSupportedPackageVersion) {
        archive.Clear();
        return Zel::PString("This content requires a newer Korvel version");
    }
    return Zel::PString("");
}

SoupHandle NormaliseAssetConfig(CDPAssetEntry& entry)
{
    const ArchiveTagNames& names = ArchiveNames();
    SoupHandle config;
    // The trimmed copy is what gets installed, and entry.soup stays whole. Removing these four
    // tags never marks the entry modified; only a "kind" change, a removed cache tag or ids added
    // by MergeKUIDTable do.
    config.Copy(entry.soup);
    config.RemoveNamedTag(names.files);
    config.RemoveNamedTag(names.dsid);
    config.RemoveNamedTag(names.compression);
    config.RemoveNamedTag(names.folderIcon);

    Zel::PString kind = config.GetNamedTag(names.kind);
    const Zel::PString original = kind;
    Zel::PString::MakeLowerCase(kind);
    // For example, "Scenery" becomes "scenery" and the entry is marked modified, while an already
    // lower-case kind leaves the entry's flag as it was.
    if (kind != original) {
        config.SetNamedTag(names.kind, kind);
        entry.modified = true;
    }
    if (config.HasNamedTag(names.cache)) {
        config.RemoveNamedTag(names.cache);
        entry.modified = true;
    }
    KUIDSet dependencies;
    // Dependencies are gathered from the entry's own soup, so the stripped tags still contribute
    // ids. MergeKUIDTable then writes any that are new into the config's table.
    CollectAssetDependencies(entry.GetKUID(), entry.soup, dependencies);
    MergeKUIDTable(entry, config, dependencies);
    return config;
}

namespace {

const TDBBinaryFile* FileOf(const SoupHandle& soup)
{
    const TDBBinaryFile* file = nullptr;
    uint32_t entry = 0;
    // The file is returned only when the soup has a root and that root reports a binary identity;
    // otherwise the result is null, so both queries below answer false.
    return soup.Root() && soup.Root()->GetBinaryIdentity(file, entry) ? file : nullptr;
}

}  // namespace

bool SoupFileCutShort(const SoupHandle& soup)
{
    const TDBBinaryFile* file = FileOf(soup);
    return file != nullptr && file->BodyCutShort();
}

bool SoupFileChanged(const SoupHandle& soup)
{
    const TDBBinaryFile* file = FileOf(soup);
    return file != nullptr && file->BodyFileChanged();
}
