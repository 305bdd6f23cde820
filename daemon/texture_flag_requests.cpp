// The compressor flag that texture conversion asks the daemon for.
#include "daemon/daemon_config.h"
#include "daemon/request_context.h"
#include "daemon/request_table.h"

// Reply: bool, true while hardware acceleration is off. A context made
// without a server (no configuration) answers the file's default.
void KADHandleQueryCompressorFlag(KADRequestContext& context)
{
    bool off = context.config == nullptr || context.config->textureHardwareAccelerationOff;
    context.reply.WriteBool(off);
}
