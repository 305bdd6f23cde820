// Path arguments of the commands that take a relative path from the program's folder, and where such a path was looked for.
#include "app/path_argument.h"

#include <cstdio>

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

void TellMissingPath(const char* path)
{
    const Zel::File::Path taken = PathFromProgramFolder(path);
    if (Zel::File::Exists(taken.c_str()) == 0)
        return;
    const bool relative = !Zel::File::Path::IsAbsolute(path == nullptr ? "" : path);
    std::fprintf(stderr, "Path tried: %s%s\n", taken.c_str(),
                 relative ? " (a relative path is taken from the program's folder)" : "");
}
