// The daemon's diagnostics file, "kaddaemon.log" in the database folder.
#include "daemon/daemon_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>

KADDaemonLog::~KADDaemonLog()
{
    if (file != nullptr)
        std::fclose(file);
}

void KADDaemonLog::Open(const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    if (file != nullptr)
        std::fclose(file);
    // Close-on-exec, so command hosts we start never inherit it; never
    // writable by others, whatever the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (fd >= 0 && file == nullptr)
        ::close(fd);
}

void KADDaemonLog::Write(const char* format, ...)
{
    std::lock_guard<std::mutex> hold(lock);
    if (file == nullptr)
        return;
    std::time_t now = std::time(nullptr);
    std::tm parts;
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    std::fprintf(file, "%s [%d] ", stamp, static_cast<int>(getpid()));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fflush(file);
}
