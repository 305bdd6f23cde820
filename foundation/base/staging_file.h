// A file written beside the one it will replace: of no name while it is written where the file system allows, else made exclusively under a name of its own, so two writers never share it and a killed writer leaves nothing behind.
#pragma once

#include <string>

class TFile;

// Makes an empty file in the folder of `target`, exclusively (O_EXCL), under
// a name that begins with a dot, holds the target's name and a random part
// and ends in ".part"; its permissions are those a new file gets. Whoever
// made it is the only writer of that name: two programs writing one target
// at once each have their own, and each renames or removes only its own.
// False (with errno set) when no file could be made there.
bool CreateStagingFile(const std::string& target, std::string& staging);

// A file being written to replace a target. Where the folder's file system
// makes files of no name (O_TMPFILE) it has none until it is published, so
// a program killed while writing it leaves nothing in the folder; elsewhere
// it is a staging file as above, which the owner removes on failure.
struct StagedFile {
    int fd = -1;        // open for reading and writing
    std::string named;  // its name while it has one, else empty
    std::string path;   // a path that opens this very file again

    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Closes it and removes its name, if it has one.
    ~StagedFile();
};

// Opens a fresh staged file for `target`. False (errno set) when none could
// be made there.
bool OpenStagedFile(const std::string& target, StagedFile& staged);

// Puts the whole file in place of `target`: writes it through to the disk,
// closes it (a failed close is a failed write), gives it a name made now if
// it has none, renames that over the target and writes the folder through,
// so a crash afterwards finds the new file, not an empty one. False (errno
// set) when any step failed; the target is then untouched unless only the
// folder's write-through failed.
bool PublishStagedFile(StagedFile& staged, const std::string& target);

// Opens a file of no name in the folder of `target`, for writing and
// reading, that goes when it is closed, whatever ends the program. False
// when none could be made or opened there.
bool OpenUnnamedFileBeside(const std::string& target, TFile& file);
