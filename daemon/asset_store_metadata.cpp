// What the store derives from an asset's config: names, category codes, build, author, dependencies.
#include "daemon/asset_store_metadata.h"

#include <climits>

#include <algorithm>

#include "assetdb/category_codes.h"
#include "daemon/asset_folders.h"
#include "soup/archive_extract.h"
#include "soup/asset_config_file.h"
#include "soup/asset_id_table.h"
#include "zel/ascii.h"

namespace {

std::string Tag(const SoupHandle& config, const char* name)
{
    return std::string(config.GetNamedTag(Zel::PString(name)).c_str());
}

// False with an empty error when the file is not there.
bool LoadConfigFile(const std::string& path, const char* format, SoupHandle& config, std::string& error,
                    std::string* warning = nullptr)
{
    SoupHandle loaded;
    // Copies the tag's text into a std::string, so the value stays valid after the temporary
    // PString from GetNamedTag is gone.
    if (!KADFileExists(path) || !LoadAssetConfigFile(loaded, path.c_str(), format, error, warning))
        return false;
    // A copy of its own: the loaded soup may read from the file's bytes.
    config.Copy(loaded);
    return true;
}

std::vector<KUID> ToList(const KUIDSet& set)
{
    std::vector<KUID> list;
    for (const KUID& id : set)
        list.push_back(id);
    return list;
}

}  // namespace

bool KADLoadFolderConfig(const std::string& folder, SoupHandle& config, std::string& error, std::string* warning)
{
    // All outputs are reset first, so a failed call never leaves a stale config, error or warning
    // from an earlier call.
    error.clear();
    config.Clear();
    if (warning != nullptr)
        warning->clear();
    SoupHandle binary;
    SoupHandle text;
    std::string textWarning;
    const KADConfigFiles files = KADFindConfigFiles(folder);
    bool hasBinary = !files.binary.empty() && LoadConfigFile(folder + "/" + files.binary, "chump", binary, error);
    // The text config is read only when the binary load left no error. A present but unreadable
    // file in either format fails the whole call.
    bool hasText = error.empty() && !files.text.empty() &&
                   LoadConfigFile(folder + "/" + files.text, "txt", text, error, &textWarning);
    if (!error.empty())
        return false;
    if (!hasBinary && !hasText) {
        error = "The folder holds no config.txt or config.chump.";
        return false;
    }
    Zel::PString kuidName("kuid");
    // A config without a "kuid" reads as NullKUID. So one file naming an id and the other naming
    // none also counts as a mismatch.
    if (hasBinary && hasText &&
        binary.GetNamedTagAsKUID(kuidName, NullKUID) != text.GetNamedTagAsKUID(kuidName, NullKUID)) {
        error = "config.txt and config.chump name different asset ids.";
        return false;
    }
    // When both files load and agree, the binary one wins. The text file's warning is passed on
    // only when the text config is the one taken.
    config = hasBinary ? binary : text;
    if (warning != nullptr && !hasBinary)
        *warning = textWarning;
    return true;
}

void KADDeriveAssetMetadata(const SoupHandle& config, KADAssetRecord& record)
{
    record.name = GetAssetDisplayName(config).c_str();
    record.kind = Zel::AsciiLowerCopy(Tag(config, "kind"));
    Zel::PString kind(record.kind.c_str());
    std::string legacy = Tag(config, "category-class");
    std::string category;
    // A legacy "category-class" code is mapped through the asset's lowercased kind. When there is
    // no code, or the code maps to nothing, the kind's default category is used instead.
    if (!legacy.empty())
        category = LookupCategoryByCode(record.kind.c_str(), legacy.c_str()).c_str();
    if (category.empty())
        category = LookupCategoryForKind(kind, Zel::PString("")).c_str();
    record.category = category;
    record.region = Tag(config, "category-region");
    record.era = Tag(config, "category-era");
    record.description = Tag(config, "description");
    record.authorName = Tag(config, "author");
    record.build = GetConfigBuildVersion(config);
    // The author id comes from the user part of the asset's own id, not from the config's "author"
    // tag, which only gives the name.
    record.authorId = record.id.user;
    record.hasScript = config.HasNamedTag(Zel::PString("script"));
    KUIDSet dependencies;
    // Collecting into a KUIDSet drops duplicates, so each dependency appears once, in the set's
    // order.
    CollectAssetDependencies(record.id, config, dependencies);
    record.dependencies = ToList(dependencies);
    KUIDSet obsoletes;
    CollectAssetObsoletes(record.id, config, obsoletes);
    record.obsoletes = ToList(obsoletes);
}

std::string KADAssetLeafName(const SoupHandle& config, const KUID& id)
{
    std::string name = Tag(config, "asset-filename");
    // Longer than a folder name may be, it would fail every install of the
    // asset; the key always fits.
    if (!name.empty() && name.size() <= NAME_MAX && IsValidContentName(name.c_str()))
        return name;
    return KADAssetKey(id);
}

std::string KADCategoryWithTags(const KADAssetRecord& record)
{
    Zel::AnsiString result;
    AppendHashTags(result, record.category.c_str(), record.keywords.c_str());
    return std::string(result.c_str());
}

std::string KADKeywordsFromText(const std::string& text)
{
    std::string keywords;
    std::size_t start = 0;
    // Using `<=` lets the token after the last separator be read too. An empty text yields one
    // empty token and returns "".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(";|", start);
        if (end == std::string::npos)
            end = text.size();
        std::string token = text.substr(start, end - start);
        // Blanks around a token are not part of it.
        token.erase(0, token.find_first_not_of(" \t\r\n"));
        token.erase(token.find_last_not_of(" \t\r\n") + 1);
        // A lone "#" is skipped. For example, " #fast | slow;#x" gives the tokens "#fast", "slow"
        // and "#x", and returns "fast;x".
        if (token.size() > 1 && token[0] == '#') {
            if (!keywords.empty())
                keywords += ';';
            keywords += token.substr(1);
        }
        // Once the last token has ended at text.size(), start becomes size + 1 and the loop stops.
        start = end + 1;
    }
    return keywords;
}
