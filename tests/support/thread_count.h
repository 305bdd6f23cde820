// The number of threads the calling process has, as the kernel counts them.
#pragma once

#include <dirent.h>

namespace KorvelTest {

inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

}  // namespace KorvelTest
