// What an archive install leaves out of an asset: found in an asset folder before export, and told as warning lines.
#include "daemon/asset_skipped_files.h"

#include <unistd.h>

#include "daemon/asset_folders.h"
#include "daemon/asset_store_replies.h"

namespace {

// Entries a folder copy and an export pass over, whatever their name.
const char* const NotRegular = "it is neither a regular file nor a folder";

// The archive's binary form cannot hold the name: its writer leaves the
// file out of the export itself.
std::string NameLengthFault(const std::string& name)
{
    if (name.size() <= kLongestArchiveName)
        return std::string();
    return "the name is longer than the " + std::to_string(kLongestArchiveName) + " bytes an archive holds";
}

std::string UnreadConfigReason(const KADConfigFiles& config)
{
    return "the asset's config is read from \"" + PrintableContentPath(config.Chosen()) +
           "\" beside it, the only config an archive carries";
}

// Everything an archive install leaves out, or (twinsOnly) what it leaves
// out, or merges, for a name an earlier entry takes but for letter case.
// The entries come in the export's order, so the first of such names is the
// one the archive install keeps. `relative` is the folder's path in the
// asset, `target` the one an archive install writes it to.
void FindBelow(const std::string& folder, const std::string& relative, const std::string& target,
               ContentTreeNames& names, bool twinsOnly, std::vector<SkippedContentEntry>& out)
{
    using Kind = ContentTreeNames::Placement::Kind;
    // The config is the asset's tags in an archive, not one of its files.
    // Listed once for both: this runs for every asset an install takes.
    const std::vector<KADFolderEntry> entries = KADTypedFolderEntries(folder);
    const KADConfigFiles config = relative.empty() ? KADConfigFilesAmong(entries) : KADConfigFiles();
    for (const KADFolderEntry& entry : entries) {
        const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.type == KADFolderEntry::Type::Other) {
            if (!twinsOnly)
                out.push_back(SkippedContentEntry{below, NotRegular});
            continue;
        }
        const bool isFolder = entry.type == KADFolderEntry::Type::Folder;
        if (!isFolder && relative.empty() && config.Holds(entry.name)) {
            // Of two configs only the one read goes out, as the tags: the
            // other is a file the archive loses like any other left out.
            if (!twinsOnly && entry.name != config.Chosen())
                out.push_back(SkippedContentEntry{below, UnreadConfigReason(config)});
            continue;
        }
        std::string reason = NameLengthFault(entry.name);
        if (reason.empty())
            reason = isFolder ? ContentFolderSkipReason(entry.name.c_str()) : ContentFileSkipReason(entry.name.c_str());
        if (!reason.empty()) {
            if (!twinsOnly)
                out.push_back(SkippedContentEntry{below, reason});
            continue;
        }
        const ContentTreeNames::Placement place = names.Place(relative, target, entry.name, isFolder);
        if (place.kind == Kind::LeftOut) {
            out.push_back(SkippedContentEntry{below, place.reason});
            continue;
        }
        if (place.kind == Kind::Merged)
            out.push_back(SkippedContentEntry{below, std::string(), true, place.into});
        if (isFolder)
            FindBelow(folder + "/" + entry.name, below, place.target, names, twinsOnly, out);
    }
}

void RemoveBelow(const std::string& folder, const std::string& relative, std::vector<SkippedContentEntry>& out)
{
    for (const KADFolderEntry& entry : KADTypedFolderEntries(folder)) {
        const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
        const std::string path = folder + "/" + entry.name;
        if (entry.type == KADFolderEntry::Type::Folder) {
            RemoveBelow(path, below, out);
        } else if (entry.type == KADFolderEntry::Type::Other) {
            unlink(path.c_str());
            out.push_back(SkippedContentEntry{below, NotRegular});
        }
    }
}

std::string LineFor(const SkippedContentEntry& entry, KADSkipContext how)
{
    if (how == KADSkipContext::ArchiveInstall || (how == KADSkipContext::FolderInstall && entry.reason == NotRegular))
        return SkippedContentLine(entry);
    const std::string name = "\"" + PrintableContentPath(entry.path) + "\"";
    if (!entry.into.empty())
        return "The files of " + name + " will go into \"" + PrintableContentPath(entry.into) +
               "\" when the asset is installed from an archive: the names differ only in letter case, and the store "
               "takes such names as one.";
    if (entry.reason == NotRegular)
        return name + " was not exported: " + entry.reason + ".";
    return name + " will be left out when the asset is installed from an archive: " + entry.reason + ".";
}

}  // namespace

std::vector<SkippedContentEntry> KADFindFilesArchivesSkip(const std::string& assetFolder)
{
    std::vector<SkippedContentEntry> found;
    ContentTreeNames names;
    FindBelow(assetFolder, std::string(), std::string(), names, false, found);
    return found;
}

std::vector<SkippedContentEntry> KADFindCaseTwins(const std::string& assetFolder)
{
    std::vector<SkippedContentEntry> found;
    ContentTreeNames names;
    FindBelow(assetFolder, std::string(), std::string(), names, true, found);
    return found;
}

std::vector<SkippedContentEntry> KADRemoveIrregularEntries(const std::string& folder)
{
    std::vector<SkippedContentEntry> removed;
    RemoveBelow(folder, std::string(), removed);
    return removed;
}

void KADSendSkippedLines(KADRequestContext& context, const KUID& id, const std::vector<SkippedContentEntry>& entries,
                         KADSkipContext how)
{
    for (const SkippedContentEntry& entry : entries)
        KADSendAssetLine(context, LineWarning, id, LineFor(entry, how));
}
