// A file written beside the one it will replace: made exclusively under a name of its own, so two writers never share it.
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

// Opens a file of no name in the folder of `target`, for writing and
// reading: made as above, opened, and its name removed at once, so it goes
// when it is closed, whatever ends the program. False when none could be
// made or opened there.
bool OpenUnnamedFileBeside(const std::string& target, TFile& file);
