// Writing an archive entry's files below a destination folder, with the name tests that keep them there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "soup/acs_raw_data.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

// The longest name an archive carries: the binary form counts a name and
// its zero byte in one byte, and its writer leaves longer names out.
constexpr size_t kLongestArchiveName = 254;
// The name an install writes an asset's config to unless told otherwise.
inline constexpr const char* kTextConfigName = "config.txt";

// A file or folder of an archive's files tree that extraction left out, or
// a file it wrote other than the archive holds it (`installed`).
struct SkippedContentEntry {
    std::string path;    // below the destination, '/'-separated, as the archive names it
    std::string reason;  // why (or, installed, what changed), as a user reads it
    bool installed = false;
    // A folder whose files went into the earlier folder of this path (which
    // differs only in letter case); `reason` is then empty.
    std::string into = std::string();
};

// Writes the files tree below the destination (created first). Names that
// fail IsValidContentName, folders whose path below the destination fails
// IsSafeRelativePath, files of other types, and what ContentTreeNames
// leaves out (names that differ only in letter case from an earlier entry's,
// the config's names at the top; `configName` is the one the caller writes)
// are left out; each one left out, and each folder merged into an earlier
// one, is added to `skipped` when given (peers rely on these rules, users
// need to hear about them). The walk never stops early; outError holds the
// last error met, else stays as it was. Symbolic links below the
// destination are never followed: a file that would be written through one
// is not written and reports the write error. A file whose writing would
// leave less than `keepFree` bytes free on its disk (or fills the disk) is
// stopped, removed, and reported as a full disk. Files are written side by
// side; `meanwhile`, when given, runs exactly once on the calling thread
// while they are (work of the caller's that needs none of them and touches
// no soup the walk reads), before the call returns. An archive file that
// was cut short or changed in any way since it was loaded, up to the end
// of the call (`meanwhile` included), fails the extraction: what was read
// from it may mix two versions.
void ExtractArchiveFiles(Zel::PString& outError, const SoupHandle& files, const Zel::PString& folderName,
                         const char* destination, const Zel::PString& compression,
                         std::vector<SkippedContentEntry>* skipped = nullptr, uint64_t keepFree = 0,
                         const std::function<void()>& meanwhile = nullptr, const char* configName = kTextConfigName);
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

// Reads the files tree as extraction writes it and writes nothing: the
// bytes extraction would write (each coded stream decoded to count it), and
// in `outError` what extraction would report but for the disk: a damaged
// payload, an unknown compression or data type, an archive file cut short
// or changed (else it stays as it was). It decodes every coded stream, so
// it is for a check before anything is given up to make room for the
// extraction, not for every install. With `blockBytes`, the room the files
// take on a disk of blocks that size: each file rounded up to whole blocks,
// and a block for each folder, the one they go into included.
uint64_t DecodedContentBytes(Zel::PString& outError, const SoupHandle& files, const Zel::PString& compression,
                             const char* configName = kTextConfigName, uint64_t blockBytes = 0);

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
// Where the entries of an asset's files tree go, as the store tells names
// apart: letter case (A-Z) ignored. Entries are offered in the archive's
// order, a folder's entries right after the folder. The first of names
// that differ only in letter case keeps its name and content; a later
// folder whose name an earlier folder took is merged into that one (its
// entries placed among the earlier one's by the same rule); any other
// later entry is left out. At the top, "config.txt" and "config.chump" are
// the asset's config to the store, so no entry takes them in any spelling.
class ContentTreeNames {
public:
    // `configName`: the name the install writes the asset's config to.
    explicit ContentTreeNames(const char* configName = kTextConfigName);
    struct Placement {
        enum class Kind { Kept, Merged, LeftOut };
        Kind kind = Kind::Kept;
        std::string target;  // Kept, Merged: the path written, below the top
        std::string reason;  // LeftOut: why
        std::string into;    // Merged: the archive's path of the earlier folder
    };
    // The entry `name` of the folder the archive calls `folder`, written
    // as `target` ("" for both at the top).
    Placement Place(const std::string& folder, const std::string& target, const std::string& name, bool isFolder);

private:
    struct Taken {
        std::string spelt;  // the name as the first taker spelt it
        std::string path;   // its path, as the archive spells it
        bool folder = false;
        bool config = false;
    };
    std::string configName_;
    std::unordered_map<std::string, Taken> taken_;  // folded target path -> first taker
};
// Why an entry whose path differs only in letter case from an earlier
// entry's is left out.
std::string ContentTwinSkipReason(const std::string& earlier);
// Why an entry at the top named like the asset's config is left out.
std::string ContentConfigNameSkipReason(const std::string& configName);
// The line telling that the files of a folder went into an earlier folder
// of the same name but for letter case (`entry.into`).
std::string MergedContentLine(const SkippedContentEntry& entry);
// No empty component before a separator and no component made only of dots
// before a separator, '/' and '\\' alike; a final component is not examined.
bool IsSafeRelativePath(const char* path);
