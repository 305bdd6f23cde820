// Whether the user-data root can be written to.
#include "foundation/base/install_paths.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The folder as the file layer finds it; made first when it is missing.
bool FindOrMakeFolder(const Zel::File::Path& folder, std::string& resolved)
{
    if (Zel::File::Resolve(nullptr, folder.c_str(), resolved))
        return true;
    return Zel::File::Md(folder.c_str()) == 0 && Zel::File::Resolve(nullptr, folder.c_str(), resolved);
}

}  // namespace

bool CheckWriteAccess()
{
    const Zel::File::Path root = GetUserDataRoot();
    std::string folder;
    if (root.IsEmpty() || !FindOrMakeFolder(root, folder))
        return false;
    // The kernel's own answer for making entries in the folder: write and
    // search rights for the effective user, access lists and security
    // modules included, and EROFS on a read-only file system. Making and
    // dropping a file asked the same, but an inode made and freed goes
    // through the file system's journal, which on ext4 cost 40-500 us of
    // every command's start; the folder is left untouched either way.
    // The trailing "/." refuses a file standing under the folder's name.
    return faccessat(AT_FDCWD, (folder + "/.").c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
