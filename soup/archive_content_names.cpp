// The name tests of extraction: content names, allowed file types, letter-case twins, and paths that stay below their folder.
#include "soup/archive_extract.h"

#include <cstring>
#include <string>

#include "zel/ascii.h"

namespace {

// strchr also matches the terminator of its own set, so '\0' is ruled out first; otherwise a NUL
// would pass as a symbol.
bool IsNameSymbol(char c)
{
    return c != '\0' && strchr(" $&'()+,-._~", c) != nullptr;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The rule of IsValidContentName, saying which part failed; null when the
// name passes.
const char* ContentNameFault(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return "the name is empty";
    // Refusing a leading '.' also keeps every content name apart from the ".~…part" names that
    // extraction stages files under.
    if (name[0] == ' ' || name[0] == '.' || name[0] == '~')
        return "the name begins with a blank, '.' or '~'";
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        if (!Zel::AsciiIsLetterOrDigit(name[length]) && !IsNameSymbol(name[length]))
            return "the name holds a character other than ASCII letters, digits and \" $&'()+,-._~\"";
    }
    // The empty name was refused above, so length is at least 1 here and name[length - 1] stays in
    // bounds; "ab " fails, "a b" passes.
    if (name[length - 1] == ' ')
        return "the name ends with a blank";
    return nullptr;
}

}  // namespace

bool IsValidContentName(const char* name)
{
    return ContentNameFault(name) == nullptr;
}

std::string ContentFolderSkipReason(const char* name)
{
    const char* fault = ContentNameFault(name);
    // A null fault becomes an empty string rather than being handed to the std::string
    // constructor.
    return fault != nullptr ? fault : std::string();
}

std::string ContentFileSkipReason(const char* name)
{
    std::string reason = ContentFolderSkipReason(name);
    if (!reason.empty() || IsAllowedContentFileType(name))
        return reason;
    const char* dot = strrchr(name, '.');
    // The name has already passed the name rule, so it holds no separators and strrchr finds its
    // own extension: "readme." gets the no-extension text, "a.exe" gets "files of type \".exe\"".
    if (dot == nullptr || dot[1] == '\0')
        return "files without an extension are not installed";
    return std::string("files of type \"") + dot + "\" are not installed";
}

std::string PrintableContentPath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control bytes and DEL are written as \xHH, so byte 0x0A shows as "\x0A"; bytes from 0x80
        // up pass through unchanged.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::string SkippedContentLine(const SkippedContentEntry& entry)
{
    // A merge record is checked first, and an installed entry carries a note about a changed file
    // rather than a refusal.
    if (!entry.into.empty())
        return MergedContentLine(entry);
    if (entry.installed)
        return "\"" + PrintableContentPath(entry.path) + "\" " + entry.reason + ".";
    return "\"" + PrintableContentPath(entry.path) + "\" was not installed: " + entry.reason + ".";
}

namespace {

std::string Joined(const std::string& folder, const std::string& name)
{
    // With no folder the path is the bare name, so top-level paths have no leading '/'.
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

ContentTreeNames::ContentTreeNames(const char* configName) : configName_(configName)
{
    // Whichever of the two the install writes, the store reads the other
    // too: an entry of either name would stand beside the config or take
    // its place.
    for (const char* config : {"config.txt", "config.chump"})
        taken_[config].config = true;
}

ContentTreeNames::Placement ContentTreeNames::Place(const std::string& folder, const std::string& target,
                                                    const std::string& name, bool isFolder)
{
    using Kind = Placement::Kind;
    const std::string path = Joined(folder, name);
    // The key ignores letter case, so "Tex/a.tga" followed by "tex/A.TGA" both map to "tex/a.tga",
    // and only the first one is added.
    const auto [at, added] = taken_.try_emplace(Zel::AsciiLowerCopy(Joined(target, name)));
    Taken& earlier = at->second;
    if (added) {
        earlier = Taken{name, path, isFolder, false};
        return Placement{Kind::Kept, Joined(target, name), std::string(), std::string()};
    }
    if (earlier.config)
        return Placement{Kind::LeftOut, std::string(), ContentConfigNameSkipReason(configName_), std::string()};
    // A name the soup holds twice in one folder: a lookup by name finds
    // the first only.
    if (earlier.path == path)
        return Placement{Kind::LeftOut, std::string(), "the archive holds an entry of this same name before it",
                         std::string()};
    // Two folders that differ only in case are merged: the later one's target takes the earlier
    // spelling, so its files land in the first folder. Any other twin, such as two files or a file
    // and a folder, is left out.
    if (isFolder && earlier.folder)
        return Placement{Kind::Merged, Joined(target, earlier.spelt), std::string(), earlier.path};
    return Placement{Kind::LeftOut, std::string(), ContentTwinSkipReason(earlier.path), std::string()};
}

std::string ContentTwinSkipReason(const std::string& earlier)
{
    return "it differs only in letter case from \"" + PrintableContentPath(earlier) +
           "\" before it, and the store takes such names as one";
}

std::string ContentConfigNameSkipReason(const std::string& configName)
{
    return "at the top of an asset the store takes this name for the asset's config, which the install writes as \"" +
           configName + "\"";
}

std::string MergedContentLine(const SkippedContentEntry& entry)
{
    return "The files of \"" + PrintableContentPath(entry.path) + "\" were installed into \"" +
           PrintableContentPath(entry.into) +
           "\": the names differ only in letter case, and the store takes such names as one.";
}

bool IsAllowedContentFileType(const char* path)
{
    static const char* const kTypes[] = {"txt",  "bmp", "tga",  "chump", "pm",  "im",  "kin",     "wav", "jpg",
                                         "jpeg", "gnd", "ref",  "tso",   "obs", "trk", "texture", "bmk", "dat",
                                         "gs",   "gse", "html", "htm",   "evt", "lm",  "mp3",     "lst", "pfx",
                                         "tfx",  "avi", "wmv",  "lyr",   "trc", "srt"};
    if (path == nullptr)
        return false;
    const char* dot = nullptr;
    // A separator clears the dot, so the extension starts after the last '.' of the last
    // component; "dir.d/file" has none, and "a/b.TGA" matches "tga".
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '.')
            dot = c;
        else if (IsSeparator(*c))
            dot = nullptr;
    }
    if (dot == nullptr)
        return false;
    for (const char* type : kTypes) {
        if (Zel::AsciiEqualIgnoreCase(dot + 1, type))
            return true;
    }
    return false;
}

bool IsSafeRelativePath(const char* path)
{
    // A null path counts as safe.
    if (path == nullptr)
        return true;
    bool empty = true;
    bool onlyDots = true;
    // A component is checked only when a separator follows it, which is why the walk appends "/".
    // "/x" and "a//b" fail on an empty component, and "a/../" fails on an all-dots one.
    for (const char* c = path; *c != '\0'; ++c) {
        if (IsSeparator(*c)) {
            if (empty || onlyDots)
                return false;
            empty = true;
            onlyDots = true;
            continue;
        }
        empty = false;
        if (*c != '.')
            onlyDots = false;
    }
    return true;
}
