// The last part of a path, after either kind of slash: mesh files name their
// companions in the form they were written on any system.
#pragma once

#include <string>

inline std::string PathFileName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
