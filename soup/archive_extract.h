// Writing an archive entry's files below a destination folder, with the name tests that keep them there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "soup/acs_raw_data.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

// The longest name an archive carries: the binary form counts a name and
// its zero byte in one byte, and its writer leaves longer names out.
constexpr size_t kLongestArchiveName = 254;

// A file or folder of an archive's files tree that extraction left out, or
// a file it wrote other than the archive holds it (`installed`).
struct SkippedContentEntry {
    std::string path;    // below the destination, '/'-separated, as the archive names it
    std::string reason;  // why (or, installed, what changed), as a user reads it
    bool installed = false;
};

// Writes the files tree below the destination (created first). Names that
// fail IsValidContentName, folders whose path below the destination fails
// IsSafeRelativePath, files of other types, and entries named like an
// earlier kept one of their folder but for letter case (the first keeps its
// name, its content and, for a folder, its files) are left out; each one left
// out is added to `skipped` when given (peers rely on these rules, users
// need to hear about them). The walk never stops early; outError holds the
// last error met, else stays as it was. Symbolic links below the
// destination are never followed: a file that would be written through one
// is not written and reports the write error. A file whose writing would
// leave less than `keepFree` bytes free on its disk (or fills the disk) is
// stopped, removed, and reported as a full disk. Files are written side by
// side; `meanwhile`, when given, runs exactly once on the calling thread
// while they are (work of the caller's that needs none of them and touches
// no soup the walk reads), before the call returns.
void ExtractArchiveFiles(Zel::PString& outError, const SoupHandle& files, const Zel::PString& folderName,
                         const char* destination, const Zel::PString& compression,
                         std::vector<SkippedContentEntry>* skipped = nullptr, uint64_t keepFree = 0,
                         const std::function<void()>& meanwhile = nullptr);
// Writes one file: the bytes as they are (empty compression), or, for
// "LZSS", the stream after the 4-byte prefix decoded. The prefix is not
// read: other writers put anything there, so the decoded size is bounded by
// the disk alone. The file is written beside its final name under a staging
// name of fixed length (so a name as long as the file system allows still
// fits) and renamed into place, so a failure leaves no partial file (an
// existing file of that name stays as it was). A final component that is a
// symbolic link is replaced, never written through. A write the file system
// refuses (a full disk) says why, never that the package is damaged. The
// one payload the prefix does tell apart is an earlier export of our own of
// a file that does not compress: its stored copy followed by exactly 63
// stray bytes, the prefix holding the file's length; it gives the file and
// says so in `note` (extraction adds that as an installed entry to
// `skipped`).
void WriteContentFile(Zel::PString& outError, const RawDataRef& block, const Zel::PString& folderName, const char* path,
                      const Zel::PString& compression, std::string* note = nullptr);
// The bytes extraction writes for the files whose size the archive states:
// stored payloads, and "LZSS" payloads in the stored form. A coded stream's
// size is known only once decoded, and counts nothing here. A free-space
// check before writing compares against this; extraction itself stops at
// the disk's limit.
uint64_t StatedContentBytes(const SoupHandle& files, const Zel::PString& compression);

// Not empty, no leading blank, '.' or '~', no trailing blank, and only ASCII
// letters, digits and " $&'()+,-._~" (so no separators, no colon, no bytes
// of 0x80 and above).
bool IsValidContentName(const char* name);
// One of the 33 extensions content may hold (case ignored).
bool IsAllowedContentFileType(const char* path);
// Why extraction leaves out a folder, or a file, of this name; empty when
// it is kept.
std::string ContentFolderSkipReason(const char* name);
std::string ContentFileSkipReason(const char* name);
// The path as a result line may show it: control characters (a name may
// hold any byte but '/') become \xNN, so a name cannot play tricks on a
// terminal.
std::string PrintableContentPath(const std::string& path);
// The warning line about an entry an extraction left out:
// "<path>" was not installed: <reason>. For an installed one: "<path>" <reason>.
std::string SkippedContentLine(const SkippedContentEntry& entry);
// The names the entries kept so far in one folder took, as the store tells
// names apart: letter case (A-Z) ignored.
class ContentFolderNames {
public:
    // Null when `name` is new to the folder (it is taken now); else the name
    // as the entry that took it first spelt it.
    const std::string* Earlier(const std::string& name);
    // At the top of an asset's files: the asset's config is written there
    // as "config.txt", so no entry takes that name in another spelling.
    void TakeConfigName();

private:
    std::map<std::string, std::string> taken_;  // folded name -> as first spelt
};
// Why an entry named like an earlier one of its folder, but for letter case,
// is left out.
std::string ContentTwinSkipReason(const std::string& earlier);
// No empty component before a separator and no component made only of dots
// before a separator, '/' and '\\' alike; a final component is not examined.
bool IsSafeRelativePath(const char* path);
