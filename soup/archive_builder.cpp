// Building content archives: entries under "assets", the contents, dependency and obsolete tables, saving.
#include "soup/archive_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/base/file_utilities.h"
#include "foundation/base/staging_file.h"
#include "foundation/streams/t_buffer.h"
#include "foundation/streams/t_file.h"
#include "platform/test_hooks.h"
#include "soup/archive_names.h"
#include "soup/asset_id_table.h"
#include "soup/binary_soup.h"
#include "soup/binary_soup_entries.h"
#include "zel/ascii.h"
#include "zel/file.h"
#include "zel/path.h"

namespace {

constexpr int32_t kPackageVersion = 1;

// Why an entry cannot be added; empty when it can.
Zel::PString RefusalFor(const KUID& id, bool present)
{
    if (id.IsNull())
        return Zel::PString("Unable to add content as it doesnt not contain a valid KUID");
    if (present)
        return FormatArchiveError("Unable to add content as an item with KUID %s is already present",
                                  id.ToTagString().c_str());
    return Zel::PString("");
}

// The id tables, "kind" and "package-version", in that order.
void SetArchiveTables(SoupHandle& archive, const KUIDSet& contents, const KUIDSet& dependencies,
                      const KUIDSet& obsoletes)
{
    const ArchiveTagNames& names = ArchiveNames();
    // The dependencies the archive does not hold, in their order; removing
    // each held id from the list one by one would cost a list walk per asset.
    KUIDSet outside;
    for (const KUID& id : dependencies) {
        if (!contents.Contains(id))
            outside.Add(id);
    }
    SoupHandle contentsTable = WriteKUIDSetSoup(contents);
    SoupHandle dependencyTable = WriteKUIDSetSoup(outside);
    SoupHandle obsoleteTable = WriteKUIDSetSoup(obsoletes);
    archive.SetNamedSoup(names.contentsTable, contentsTable);
    archive.SetNamedSoup(names.kuidTable, dependencyTable);
    archive.SetNamedSoup(names.obsoleteTable, obsoleteTable);
    archive.SetNamedTag(names.kind, "archive");
    archive.SetNamedTagInt(names.packageVersion, kPackageVersion);
}

Zel::PString ArchiveTooLarge(const char* path, uint64_t body)
{
    return FormatArchiveError("Unable to write archive file \"%s\": it would hold %llu bytes, more than the "
                              "%llu one archive can hold; pack the assets into several archives",
                              path, static_cast<unsigned long long>(body),
                              static_cast<unsigned long long>(LongestArchiveBody()));
}

// Why the archive file could not be written: the extension is fine, and
// the text about it would send the user looking in the wrong place.
Zel::PString ArchiveWriteFailure(const char* path)
{
    Zel::File::Path file(path);
    Zel::File::Path folder = file;
    folder.DelName(true);
    if (!folder.IsEmpty() && !Zel::File::IsDirectory(folder.c_str()))
        return FormatArchiveError("Unable to write archive file \"%s\": the folder \"%s\" does not exist", path,
                                  folder.c_str());
    if (Zel::File::IsDirectory(path))
        return FormatArchiveError("Unable to write archive file \"%s\": a folder has that name", path);
    return FormatArchiveError("Unable to write archive file \"%s\": the file cannot be written there (the disk may "
                              "be full, or the folder read-only)",
                              path);
}

// After the archive was written whole: empty when it took the name. When
// only its folder could not be written through, the new archive has
// replaced the old one already, and a text about a file that could not be
// written would send the user to restore what is not lost.
Zel::PString PublishedOrWhy(StagedPublish published, const char* path)
{
    switch (published) {
    case StagedPublish::Published:
        return Zel::PString("");
    case StagedPublish::FolderNotSynced:
        return FormatArchiveError("The archive file \"%s\" was written and replaced the file of that name, but its "
                                  "folder could not be written through to the disk: a crash now may lose the change",
                                  path);
    case StagedPublish::Failed:
        break;
    }
    return ArchiveWriteFailure(path);
}

bool IsBinaryArchivePath(const char* path)
{
    const char* extension = nullptr;
    return path != nullptr && NextFileExtension(extension, path) &&
           (Zel::AsciiEqualIgnoreCase(extension, "cdp") || Zel::AsciiEqualIgnoreCase(extension, "cdp2") ||
            Zel::AsciiEqualIgnoreCase(extension, "chump"));
}

// The head of the archive's first tag, "assets": its size word (patched
// last), the name's length and bytes, the container type.
constexpr char kAssetsHead[] = "\x07"
                               "assets";
constexpr uint64_t kAssetsHeadLength = 4 + 1 + 7 + 1;

}  // namespace

// The archive file being written: the staged file, where "assets" ends,
// and the ids the tables will list.
struct ArchiveBuilder::FileState {
    StagedFile staged;
    std::string target;
    TFile file;
    bool open = false;
    bool failed = false;
    // Body bytes written: the head of "assets" and the entries.
    uint64_t body = kAssetsHeadLength;
    KUIDSet contents;
    KUIDSet dependencies;
    KUIDSet obsoletes;

    // The stream goes before the staged file, which then takes any name
    // it still has with it.
    ~FileState() { file.Close(); }

    bool Open(const char* path)
    {
        // The file is this builder's alone: another export to the same name
        // writes its own, and the last whole one to be renamed stands.
        if (!Zel::File::ResolveNewFile(nullptr, path, target) || !OpenStagedFile(target, staged))
            return false;
        if (!file.Open(staged.path.c_str(), Zel::File::ModeWrite))
            return false;
        file.WriteUInt32(kBinarySoupMagic);
        file.WriteUInt32(kBinarySoupVersion);
        file.WriteUInt32(0);
        file.WriteUInt32(0);
        file.WriteUInt32(0);
        file.WriteBytes(kAssetsHead, 8);
        file.WriteUInt8(BinaryTypeContainer);
        open = !file.HasError();
        return open;
    }

    // The tables as they stand for the ids so far.
    SoupHandle Tables() const
    {
        SoupHandle tables;
        SetArchiveTables(tables, contents, dependencies, obsoletes);
        return tables;
    }
};

uint64_t LongestArchiveBody()
{
#ifdef KORVEL_TEST_HOOKS
    if (const char* limit = std::getenv("KORVEL_TEST_ARCHIVE_LIMIT"); limit != nullptr && *limit != '\0')
        return std::strtoull(limit, nullptr, 10);
#endif
    return kBinarySoupLongestBody;
}

Zel::PString FormatArchiveError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    char small[256];
    const int length = vsnprintf(small, sizeof(small), format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return Zel::PString("");
    }
    if (size_t(length) < sizeof(small)) {
        va_end(again);
        return Zel::PString(small, size_t(length));
    }
    std::vector<char> large(size_t(length) + 1);
    vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    return Zel::PString(large.data(), size_t(length));
}

int32_t CountArchiveAssets(const SoupHandle& archive)
{
    return archive.GetNamedSoup(ArchiveNames().assets).CountTags();
}

CDPAssetEntry GetArchiveAsset(const SoupHandle& archive, int32_t index)
{
    return CDPAssetEntry(archive.GetNamedSoup(ArchiveNames().assets).GetIndexedSoup(index));
}

int32_t FindArchiveAsset(const SoupHandle& archive, const KUID& id)
{
    const SoupHandle assets = archive.GetNamedSoup(ArchiveNames().assets);
    const int32_t count = assets.CountTags();
    for (int32_t index = 0; index < count; ++index) {
        if (CDPAssetEntry(assets.GetIndexedSoup(index)).GetKUID() == id)
            return index;
    }
    return -1;
}

Zel::PString AddAssetToArchive(SoupHandle& archive, SoupHandle& entry)
{
    const KUID id = CDPAssetEntry(entry).GetKUID();
    const Zel::PString refusal = RefusalFor(id, !id.IsNull() && FindArchiveAsset(archive, id) >= 0);
    if (!refusal.IsEmpty())
        return refusal;
    const Zel::PString& assetsName = ArchiveNames().assets;
    SoupHandle assets = archive.GetNamedSoup(assetsName);
    assets.SetNamedSoup(id.ToTagString(), entry);
    archive.SetNamedSoup(assetsName, assets);
    RebuildArchiveTables(archive);
    return Zel::PString("");
}

void RebuildArchiveTables(SoupHandle& archive)
{
    KUIDSet contents;
    KUIDSet dependencies;
    KUIDSet obsoletes;
    const int32_t count = CountArchiveAssets(archive);
    for (int32_t index = 0; index < count; ++index) {
        const CDPAssetEntry entry = GetArchiveAsset(archive, index);
        const KUID id = entry.GetKUID();
        contents.Add(id);
        CollectAssetDependencies(id, entry.soup, dependencies);
        CollectAssetObsoletes(id, entry.soup, obsoletes);
    }
    SetArchiveTables(archive, contents, dependencies, obsoletes);
}

ArchiveBuilder::ArchiveBuilder() = default;

ArchiveBuilder::ArchiveBuilder(const char* path) : path_(path != nullptr ? path : "")
{
    // Only the binary form can be written as it comes; a text archive (or
    // a path WriteArchiveFile refuses) is built in memory and saved whole.
    if (IsBinaryArchivePath(path))
        file_ = std::make_unique<FileState>();
}

ArchiveBuilder::~ArchiveBuilder() = default;

Zel::PString ArchiveBuilder::Add(SoupHandle& entry)
{
    const KUID id = CDPAssetEntry(entry).GetKUID();
    fileError_ = Zel::PString("");
    const Zel::PString refusal = RefusalFor(id, ids_.count(id) != 0);
    if (!refusal.IsEmpty())
        return refusal;
    if (file_)
        return AddToFile(entry, id);
    // Distinct ids have distinct tag forms, so the set has already told
    // that the name is new.
    assets_.AddNamedSoup(id.ToTagString(), entry);
    ids_.insert(id);
    return Zel::PString("");
}

Zel::PString ArchiveBuilder::AddToFile(SoupHandle& entry, const KUID& id)
{
    FileState& state = *file_;
    const Zel::PString name(id.ToTagString());
    const uint64_t length = BinaryTagLength(entry.Root(), name);
    // Told from the sizes the entry's tags state, before a byte is written.
    if (state.body + length > LongestArchiveBody()) {
        FileState with;
        with.contents = state.contents;
        with.dependencies = state.dependencies;
        with.obsoletes = state.obsoletes;
        with.contents.Add(id);
        CollectAssetDependencies(id, entry, with.dependencies);
        CollectAssetObsoletes(id, entry, with.obsoletes);
        fileError_ = ArchiveTooLarge(path_.c_str(), state.body + length + BinarySoupBodyLength(with.Tables()));
        return fileError_;
    }
    if (state.failed || (!state.open && !state.Open(path_.c_str()))) {
        state.failed = true;
        fileError_ = ArchiveWriteFailure(path_.c_str());
        return fileError_;
    }
    WriteBinaryTag(entry.Root(), name, state.file);
    if (state.file.HasError()) {
        state.failed = true;
        fileError_ = ArchiveWriteFailure(path_.c_str());
        return fileError_;
    }
    state.body += length;
    ids_.insert(id);
    state.contents.Add(id);
    CollectAssetDependencies(id, entry, state.dependencies);
    CollectAssetObsoletes(id, entry, state.obsoletes);
    return Zel::PString("");
}

bool ArchiveBuilder::OpenEntrySpool(TFile& spool) const
{
    std::string target;
    return !path_.empty() && Zel::File::ResolveNewFile(nullptr, path_.c_str(), target) &&
           OpenUnnamedFileBeside(target, spool);
}

const Zel::PString& ArchiveBuilder::EntrySpoolFailed()
{
    fileError_ = ArchiveWriteFailure(path_.c_str());
    return fileError_;
}

void ArchiveBuilder::BuildInMemory(SoupHandle& archive)
{
    archive.Clear();
    if (!ids_.empty())
        archive.SetNamedSoup(ArchiveNames().assets, assets_);
    // An archive of no assets still says what it is: as an empty soup it
    // would be refused by every reader as no archive at all.
    RebuildArchiveTables(archive);
}

Zel::PString ArchiveBuilder::Finish(SoupHandle& archive)
{
    archive.Clear();
    // The entries went to the file and were not kept: an empty soup here
    // would pass for an archive with no assets.
    if (file_)
        return FormatArchiveError("Unable to give the archive for \"%s\" as a soup: its assets were written to the "
                                  "file as they came",
                                  path_.c_str());
    BuildInMemory(archive);
    return Zel::PString("");
}

Zel::PString ArchiveBuilder::Save()
{
    // Nothing written as it came: the archive is whole in memory.
    if (!file_ || ids_.empty()) {
        SoupHandle archive;
        BuildInMemory(archive);
        return WriteArchiveFile(archive, path_.c_str());
    }
    FileState& state = *file_;
    if (state.failed)
        return ArchiveWriteFailure(path_.c_str());
    // Test builds: held here, its entries written and its file not yet
    // renamed, while a test runs another export to the same name.
    Platform::HoldPoint("archive", "save");
    const SoupHandle tables = state.Tables();
    const uint64_t body = state.body + BinarySoupBodyLength(tables);
    if (body > LongestArchiveBody())
        return ArchiveTooLarge(path_.c_str(), body);
    WriteBinaryContainer(tables.Root(), state.file);
    state.file.WriteUInt32At(kBinarySoupHeaderSize, uint32_t(state.body - 4));
    state.file.WriteUInt32At(12, uint32_t(body));
    const bool written = !state.file.HasError();
    const bool closed = state.file.Close();
    const StagedPublish published =
        written && closed ? PublishStagedFile(state.staged, state.target) : StagedPublish::Failed;
    state.failed = published != StagedPublish::Published;
    return PublishedOrWhy(published, path_.c_str());
}

Zel::PString WriteArchiveFile(const SoupHandle& archive, const char* path)
{
    static const char* const kExtensionText = "Unable to write archive file. Needs to be .cdp file extension";
    const char* extension = nullptr;
    if (path == nullptr || !NextFileExtension(extension, path))
        return Zel::PString(kExtensionText);
    const bool binary = IsBinaryArchivePath(path);
    if (!binary && !Zel::AsciiEqualIgnoreCase(extension, "txt"))
        return Zel::PString(kExtensionText);
    if (binary) {
        const uint64_t body = BinarySoupBodyLength(archive);
        if (body > LongestArchiveBody())
            return ArchiveTooLarge(path, body);
    }
    // A save that fails half-way (a full disk) must not cost the archive that
    // stood under the name: the new one is written beside it and takes the
    // name only once it is whole.
    // Its name is its own, so a save to the same name at the same time
    // writes another file and never this one.
    std::string target;
    StagedFile staged;
    if (!Zel::File::ResolveNewFile(nullptr, path, target) || !OpenStagedFile(target, staged) ||
        !archive.SaveToFile(Zel::PString(), staged.path.c_str(), extension))
        return ArchiveWriteFailure(path);
    return PublishedOrWhy(PublishStagedFile(staged, target), path);
}

bool WriteSoupToStream(const SoupHandle& soup, TBuffer& buffer)
{
    WriteBinarySoup(buffer, soup);
    return true;
}
