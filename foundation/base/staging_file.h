// A file written beside the one it will replace: of no name while it is written where the file system allows, else made exclusively under a name of its own, so two writers never share it and a killed writer leaves nothing behind.
#pragma once

#include <string>

class TFile;

// A file being written to replace a target. Where the folder's file system
// makes files of no name (O_TMPFILE) it has none until it is published, so
// a program killed while writing it leaves nothing in the folder. Elsewhere
// it is made exclusively (O_EXCL) in the target's folder under a name that
// begins with a dot, holds the target's name and a random part and ends in
// ".part", with the permissions a new file gets: two programs writing one
// target at once each have their own, and each renames or removes only its
// own. The owner removes that name on failure; a program killed while
// writing leaves it.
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

// How a publish ended.
enum class StagedPublish {
    Published,
    // Not published (errno set): the target is untouched.
    Failed,
    // The file replaced the target, but the folder could not be written
    // through (errno set): a crash now may find the old file there.
    FolderNotSynced,
};

// Puts the whole file in place of `target`: writes it through to the disk,
// gives it a name made now if it has none, renames that over the target and
// writes the folder through, so a crash afterwards finds the new file, not
// an empty one. Whoever wrote it closes their own descriptor of it first
// and checks that close: a file system that writes back late (NFS) reports
// a lost write there, and the staged descriptor wrote nothing.
StagedPublish PublishStagedFile(StagedFile& staged, const std::string& target);

// Opens a file of no name in the folder of `target`, for writing and
// reading, that goes when it is closed, whatever ends the program. False
// when none could be made or opened there.
bool OpenUnnamedFileBeside(const std::string& target, TFile& file);
