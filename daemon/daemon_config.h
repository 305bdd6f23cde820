// Everything kaddaemon.cfg says, read once when the daemon starts.
#pragma once

#include <cstdint>
#include <string>

#include "daemon/connection_limits.h"
#include "daemon/trash_purge.h"
#include "daemon/web_query_config.h"

// The file name inside the database folder.
constexpr const char* KADDaemonConfigFileName = "kaddaemon.cfg";

class KADDaemonLog;

struct KADDaemonConfig {
    KADConnectionLimits limits;
    KADWebConfig web;
    // "kuid-user-id": the user id of new asset ids; -1 when none is set.
    std::int32_t localUserId = -1;
    // Why the "kuid-user-id" the file sets was refused (the value as written
    // and what is wrong with it); empty when none is set or it is used.
    std::string userIdRefused;
    std::int32_t trashRetentionDays = KADDefaultTrashRetentionDays;
    // "texture-hw-accel-off": the compressor flag the command hosts ask for; texture conversion
    // runs without hardware acceleration unless the file sets it to 0.
    bool textureHardwareAccelerationOff = true;
    // "trash-limit-mb" in bytes; 0: the larger of 1 GiB and twice the live store.
    std::int64_t trashLimitBytes = 0;
};

// Reads "<databasePath>/kaddaemon.cfg"; a missing file keeps every
// default. The one place the file is read: a change to it takes effect at
// the next start, never half-way through a run. A value that is not a
// whole number within its key's range (read with its full range, never as
// a wrapped 32-bit number) is replaced by the key's default; with a log,
// each gets a line naming the key, the value as written and the default,
// and each key the file holds that the daemon does not know gets one too.
KADDaemonConfig KADLoadDaemonConfig(const std::string& databasePath, KADDaemonLog* log = nullptr);
