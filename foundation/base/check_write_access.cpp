// Whether the user-data root can be written: a new file is made there and let go again.
#include "foundation/base/install_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "foundation/base/temporary_file_path.h"

namespace {

// The folder as the file layer finds it; made first when it is missing.
bool FindOrMakeFolder(const Zel::File::Path& folder, std::string& resolved)
{
    if (Zel::File::Resolve(nullptr, folder.c_str(), resolved))
        return true;
    return Zel::File::Md(folder.c_str()) == 0 && Zel::File::Resolve(nullptr, folder.c_str(), resolved);
}

// A named file, made exclusively and deleted, where the file system cannot
// make a file without a name.
bool CreateAndDeleteNamedFile()
{
    Zel::File::Path temporary;
    if (!TemporaryFilePathIn(GetUserDataRoot(), temporary))
        return false;
    std::string resolved;
    if (!Zel::File::Resolve(nullptr, temporary.c_str(), resolved, true))
        return false;
    // O_EXCL: a file (or link) that appeared under the chosen name since it
    // was checked must not be opened or truncated through.
    int descriptor = open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return Zel::File::Unlink(temporary.c_str()) == 0;
}

}  // namespace

bool CheckWriteAccess()
{
    const Zel::File::Path root = GetUserDataRoot();
    std::string folder;
    if (root.IsEmpty() || !FindOrMakeFolder(root, folder))
        return false;
    // A file without a name asks the same of the folder (write and search
    // rights, a writable file system, room for a file) and leaves nothing
    // behind: no name to pick, nothing to delete, and the folder unchanged,
    // so the listings of it that look-ups keep stay good.
    int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        close(descriptor);
        return true;
    }
    // Kernels or file systems without unnamed files: EOPNOTSUPP, or EISDIR
    // where the flag is not known at all and the folder itself was opened.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        return false;
    return CreateAndDeleteNamedFile();
}
