// The seven built-in resource databases: opened at the first use of one of their names, released at shutdown.
#pragma once

// Makes "data" under the installation root and "local", "original", "trash",
// "editing", "cache", "settings" under the user-data root open, all seven at
// the first use of any of their names (a path through one, or opening one by
// name), and keeps them open until ReleaseBuiltinResourceDatabases. Nothing
// when the installation root is not set. A second call while they are open
// does nothing.
void OpenBuiltinResourceDatabases();
// Gives back the uses taken by OpenBuiltinResourceDatabases and forgets the
// databases; the next purge closes those nobody else holds.
void ReleaseBuiltinResourceDatabases();
