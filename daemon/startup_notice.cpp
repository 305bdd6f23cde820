// A line from the daemon's start (such as a rebuilt index) for the first client request that shows lines.
#include "daemon/startup_notice.h"

#include <mutex>

#include "assetdb/protocol/kad_requests.h"

namespace {

std::mutex noticeLock;
std::string pending;

// The requests whose callers always hand the daemon a results log to print;
// OpenAsset is left out, since most of its callers pass none and the line
// would be lost.
bool ShowsLines(std::int32_t code)
{
    using C = KADRequestCode;
    switch (static_cast<C>(code)) {
    case C::StartRepair:
    case C::RevertAsset:
    case C::CommitAsset:
    case C::DeleteAsset:
    case C::ValidateAssetFolder:
    case C::InstallFolder:
    case C::InstallArchive:
    case C::ExportAssetChunk:
        return true;
    default:
        return false;
    }
}

}  // namespace

void KADSetStartupNotice(const std::string& text)
{
    std::lock_guard<std::mutex> hold(noticeLock);
    pending = text;
}

bool KADTakeStartupNotice(std::int32_t code, std::string& text)
{
    if (!ShowsLines(code))
        return false;
    std::lock_guard<std::mutex> hold(noticeLock);
    if (pending.empty())
        return false;
    text.swap(pending);
    pending.clear();
    return true;
}
