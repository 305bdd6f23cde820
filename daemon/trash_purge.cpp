// Purging the trash: entries older than the retention period are removed for good.
#include "daemon/trash_purge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "daemon/folder_trees.h"
#include "daemon/trash_keeper.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

namespace {

constexpr std::int64_t SecondsPerDay = 24 * 3600;

}  // namespace

std::int32_t KADTrashRetentionDaysFrom(const SoupHandle& config)
{
    // Never 0 (a slip in the file must not empty the trash at once): the
    // key's range, which the file's reader applies, starts at 1.
    return config.GetNamedTagAsInt(Zel::PString("trash-retention-days"), KADDefaultTrashRetentionDays);
}

KADTrashPurgeResult KADPurgeTrash(const std::string& trashFolder, std::int32_t retentionDays, std::int64_t now)
{
    KADTrashPurgeResult result;
    DIR* dir = KADOpenFolderAt(AT_FDCWD, trashFolder.c_str());
    if (dir == nullptr)
        return result;
    std::vector<std::string> due;
    std::int64_t limit = now - static_cast<std::int64_t>(retentionDays) * SecondsPerDay;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        // A copy still coming in is no entry yet, and what is left of one
        // being removed is the keeper's to finish.
        if (!KADIsTrashEntryName(name))
            continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (KADTrashEntryTime(name, info.st_mtime) < limit)
            due.emplace_back(name);
    }
    for (const std::string& name : due) {
        if (KADTrashKeeper::Instance().RemoveEntry(dirfd(dir), name, "past the retention period")) {
            ++result.removed;
        } else {
            ++result.failed;
        }
    }
    closedir(dir);
    return result;
}
