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
// The same for a file a command was to write: where it looked only when the
// folder that would hold the file is missing (a new file is never there).
// When the folder, or the file standing under the name, cannot be written,
// the error stream gets the system's reason instead, as "Not writable: "
// and the path; a "Path tried" line would read as "not there".
void TellUnwritableOutputPath(const char* path);
