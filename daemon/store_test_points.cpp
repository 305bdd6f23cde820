// Test builds: the points where a change of the store can be made to end the process or to fail, where a file it reads can be changed under it, and where a request can be held.
#include "daemon/store_test_points.h"

#ifdef KORVEL_TEST_HOOKS
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/test_hooks.h"
#include "zel/file.h"

namespace {

bool Named(const char* variable, const char* kind, const char* step)
{
    return Platform::TestPointIs(variable, kind, step);
}

}  // namespace

void KADAssetCrashPoint(const char* kind, const char* step)
{
    if (Named("KAD_TEST_CRASH_AT", kind, step))
        _exit(86);
}

bool KADAssetFaultPoint(const char* kind, const char* step)
{
    return Named("KAD_TEST_FAIL_AT", kind, step);
}

bool KADKeeperPassPoint(const char* kind, const char* step)
{
    return Named("KAD_TEST_KEEPER_PASS_AT", kind, step);
}

void KADFileChangePoint(const char* kind, const char* step, const char* path)
{
    if (!Named("KAD_TEST_CHANGE_FILE_AT", kind, step))
        return;
    std::string resolved;
    const int fd = Zel::File::Resolve(nullptr, path, resolved, true) ? open(resolved.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    char bytes[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, bytes, sizeof bytes, at);
        if (got <= 0 || pwrite(fd, bytes, size_t(got), at) != got)
            break;
        at += got;
    }
    close(fd);
}

void KADAssetHoldPoint(const char* kind, const char* step)
{
    Platform::HoldPoint(kind, step);
}
#endif
