// The test build's start-up trace file: one line per step, each written whole.
#include "assetdb/kad_launch_trace.h"

#ifdef KORVEL_TEST_HOOKS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/file_io.h"

void KADTraceLaunchStep(const char* format, ...)
{
    const char* path = std::getenv("KORVEL_TEST_LAUNCH_TRACE");
    if (path == nullptr || *path == '\0')
        return;
    char line[512];
    int used = std::snprintf(line, sizeof line, "[%d] ", static_cast<int>(getpid()));
    va_list arguments;
    va_start(arguments, format);
    int more = std::vsnprintf(line + used, sizeof line - used - 1, format, arguments);
    va_end(arguments);
    std::size_t length = std::min<std::size_t>(sizeof line - 2, static_cast<std::size_t>(used + (more > 0 ? more : 0)));
    line[length++] = '\n';
    // One append per line: the utility and the test write to it at once.
    int fd = Platform::OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Platform::WriteAll(fd, line, length);
    ::close(fd);
}
#endif
