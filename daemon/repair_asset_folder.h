// Which folder of a revision or an edit generation is the asset's, when a repair cannot take the index's word for it.
#pragma once

#include <string>
#include <vector>

#include "kuid/kuid.h"
#include "soup/soup_handle.h"

struct KADAssetFolderChoice {
    // The asset folder's name in the parent; empty when none can be chosen.
    std::string leaf;
    // Its config, when it was read.
    SoupHandle config;
    bool configRead = false;
    // What reading its text config had to read past, else empty.
    std::string warning;
    // Without a choice: the folder the trouble lies in, and why. With one:
    // the chosen folder (an edit copy of the expected name) could not be
    // read, and why.
    std::string where;
    std::string why;
    // Folders looked at (in an edit generation: those that hold something).
    std::size_t candidates = 0;
    // The other folders in the parent: what a user put there.
    std::vector<std::string> beside;
};

// Of the folders in `parent` (a revision r<n> or an edit generation e<n>),
// the one whose config names `id`; of several, the one named `expected`
// (where the index points, or the name an edit copy is made under), then
// the one named as an install names it. A user may put anything beside the
// asset (a "backup" folder, even a copy of the asset); a staging folder is
// an operation of the daemon and no folder of the user's, never chosen nor
// counted as beside. `expectedUnread`: a folder named `expected` that holds
// something is the asset whatever its config says (an edit may not read yet),
// and so is one of that name that cannot be listed (`why` says so).
KADAssetFolderChoice KADChooseAssetFolder(const std::string& parent, const KUID& id, const std::string& expected,
                                          bool expectedUnread);
