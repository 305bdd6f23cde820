// The asset ids an archive file holds, as the tests compare them.
#pragma once

#include <string>
#include <vector>

#include "soup/archive_builder.h"
#include "soup/archive_reader.h"
#include "soup/cdp_asset_entry.h"
#include "soup/soup_handle.h"

namespace E2E {

// The ids of the archive's assets in order ("<kuid:...>"); empty when it
// does not open.
inline std::vector<std::string> ArchivedIds(const std::string& path)
{
    SoupHandle archive;
    std::vector<std::string> ids;
    if (!OpenArchive(archive, Zel::PString(), path.c_str()).IsEmpty())
        return ids;
    for (int32_t index = 0; index < CountArchiveAssets(archive); ++index)
        ids.emplace_back(GetArchiveAsset(archive, index).GetKUID().ToTagString().c_str());
    return ids;
}

}  // namespace E2E
