// Path arguments of the commands that take a relative path from the program's folder, and where such a path was looked for.
#pragma once

#include "zel/path.h"

// The path as a command takes it: unchanged when absolute, else below the
// current folder, which start-up made the program's folder; normalised.
Zel::File::Path PathFromProgramFolder(const char* path);

// For a command that failed on its path argument: when nothing is there,
// writes "Path tried: " and the path as the command took it to the error
// stream; a relative path also says that it was taken from the program's
// folder, rarely the folder the user ran the command in. The log's lines and
// counts stay as they are.
void TellMissingPath(const char* path);
