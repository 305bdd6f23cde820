// The author's personal details that new configs take as defaults: read at start-up, written at shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "zel/pstring.h"

namespace DODLib {

class PersonalDetails {
public:
    Zel::PString author;
    Zel::PString license;
    Zel::PString organisation;
    Zel::PString email;
    Zel::PString website;
    bool isInputBoxOn = true;

    // Reads the text soup at path; without the file the details stay as they
    // are. A file without "isinputboxon" reads it as off.
    void Read(const char* path);
    // Writes the text soup (author, organisation, email, website, license,
    // isinputboxon) through a temporary file renamed over path, so a reader,
    // or a second process writing at the same moment, never sees half a file.
    // False when it could not be written, or when path is a file that Read
    // found but could not read whole; the old file then stays.
    bool Write(const char* path) const;

private:
    // The file as Read found it: while the file on disk is still that file,
    // Write compares with these bytes instead of reading it again.
    struct ReadCopy {
        std::string path;  // as given to Read; empty when nothing was read
        std::string opened;
        std::string bytes;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
        int64_t changedNs = 0;
    };
    ReadCopy readCopy_;
    // A file Read found but could not read whole (a link whose target is
    // gone, a read error): the details it holds are unknown, and the empty
    // ones read instead must not replace them.
    std::string unreadPath_;

    bool FileStillHolds(const char* path, const std::string& text) const;
};

}  // namespace DODLib
