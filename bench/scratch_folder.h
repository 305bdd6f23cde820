// A folder of the benchmark's own for the files it writes, unique to the run and removed with its content at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

// Fixed names in the temporary folder would let two runs at once (two
// users, or `make bench` beside a single benchmark) overwrite each other's
// files in the middle of a measurement.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix)
    {
        const char* parent = std::getenv("TMPDIR");
        std::string pattern =
            std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace bench
