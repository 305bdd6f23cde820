// Opening content archives (.cdp) and turning an archive entry into the config an installation writes.
#pragma once

#include "soup/cdp_asset_entry.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

// Loads and checks the archive ("kind" archive, as many "contents-table"
// tags as "assets", "package-version" 1). Returns an error text, empty on
// success; on failure the handle is cleared.
Zel::PString OpenArchive(SoupHandle& archive, const Zel::PString& folderName, const char* path);
// A deep copy of the entry without "files", "dsid", "compression",
// "folder-icon" and ".cache", its "kind" lower-cased and its dependencies
// merged into "kuid-table". Marks the entry modified when the config changed.
SoupHandle NormaliseAssetConfig(CDPAssetEntry& entry);
// Whether the file a loaded binary soup (or any part of one) is read from
// was cut short while it was read, so bytes read from it were lost (they
// read as zeros). False for a soup held in memory.
bool SoupFileCutShort(const SoupHandle& soup);
// Whether that file changed since it was loaded (its size, change or
// modification time differ): a check and a copy that read it at two times
// may have read two versions. False for a soup held in memory, whose bytes
// were read once.
bool SoupFileChanged(const SoupHandle& soup);
