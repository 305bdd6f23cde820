// Path arguments of the commands that take a relative path from the program's folder, and where such a path was looked for.
#include "app/path_argument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "zel/file.h"

Zel::File::Path PathFromProgramFolder(const char* path)
{
    Zel::File::Path taken(path);
    if (!taken.IsAbsolute()) {
        Zel::File::Path base;
        Zel::File::GetCwd(base);
        base.AddPath(path);
        taken = base;
    }
    taken.Normalize();
    return taken;
}

namespace {

bool IsRelative(const char* path)
{
    return !Zel::File::Path::IsAbsolute(path == nullptr ? "" : path);
}

const char* RelativeNote(const char* path)
{
    return IsRelative(path) ? " (a relative path is taken from the program's folder)" : "";
}

void TellTried(const Zel::File::Path& taken, const char* path)
{
    std::fprintf(stderr, "Path tried: %s%s\n", taken.c_str(), RelativeNote(path));
}

// The kernel's answer for the effective user, EROFS on a read-only file
// system included; 0 when it would let the write through (a full disk, say,
// is then the cause, which the command's own text names).
int WriteRefusal(const std::string& path, int rights)
{
    return faccessat(AT_FDCWD, path.c_str(), rights, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

void TellMissingPath(const char* path)
{
    const Zel::File::Path taken = PathFromProgramFolder(path);
    if (Zel::File::Exists(taken.c_str()) == 0)
        return;
    TellTried(taken, path);
}

void TellUnwritableOutputPath(const char* path)
{
    const Zel::File::Path taken = PathFromProgramFolder(path);
    Zel::File::Path folder = taken;
    folder.DelName(true);
    std::string resolvedFolder;
    if (!Zel::File::Resolve(nullptr, folder.c_str(), resolvedFolder) ||
        !Zel::File::IsDirectory(resolvedFolder.c_str())) {
        TellTried(taken, path);
        return;
    }
    // A file under the name is written over in place of a new one.
    std::string resolvedFile;
    const bool fileThere =
        Zel::File::Resolve(nullptr, taken.c_str(), resolvedFile) && !Zel::File::IsDirectory(resolvedFile.c_str());
    const std::string refusedPath = fileThere ? resolvedFile : resolvedFolder;
    const int refusal = fileThere ? WriteRefusal(resolvedFile, W_OK) : WriteRefusal(resolvedFolder + "/.", W_OK | X_OK);
    if (refusal == 0)
        return;
    std::fprintf(stderr, "Not writable: %s: %s%s\n", refusedPath.c_str(), std::strerror(refusal), RelativeNote(path));
}
