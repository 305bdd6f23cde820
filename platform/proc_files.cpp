// Reading the kernel's small text files under /proc.
#include "platform/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace Platform {

bool ReadProcFile(const std::string& path, std::string& text, std::size_t maxBytes)
{
    text.clear();
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char chunk[4096];
    // maxBytes is checked only before each read, so the text may pass it by up to 4095 bytes; a
    // read giving 0 or -1 ends the loop and keeps what came so far.
    while (text.size() < maxBytes) {
        ssize_t count = ReadSome(file, chunk, sizeof chunk);
        if (count <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    close(file);
    return true;
}

}  // namespace Platform
