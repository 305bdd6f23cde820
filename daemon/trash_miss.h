// A move into the trash that did not finish: what is left of it to do, and whether room would let it.
#pragma once

#include <string>

struct KADTrashMiss {
    // The folder, still in its place.
    std::string folder;
    // It failed for want of room on a disk: worth another try once there is some.
    bool noRoom = false;
    // A whole copy of it is in the trash under this path (the folder, on
    // another disk, could not be removed after it was copied): all that is
    // left is to remove the folder, never to copy it again.
    std::string copy;
};
