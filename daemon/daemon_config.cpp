// Everything kaddaemon.cfg says, read once when the daemon starts.
#include "daemon/daemon_config.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "daemon/daemon_log.h"
#include "daemon/trash_keeper.h"

#include "soup/soup_handle.h"
#include "zel/pstring.h"

namespace {

// Only ids of the author range make new asset ids.
constexpr std::int32_t HighestUserId = 0x1FFFFFF;
constexpr std::int64_t MiB = 1024 * 1024;

// A whole-number key of the file and the value the daemon runs with, in
// the file's unit; read from the settings made, so that what is logged is
// what is used, whatever each reader's rule.
struct NumberKey {
    const char* key;
    std::int64_t (*used)(const KADDaemonConfig&);
    // The value that stands for a default the daemon works out itself, and
    // how the log line names that default.
    std::int64_t automatic;
    const char* automaticText;
    // Any non-zero value switches it on.
    bool onOff;
};

const NumberKey NumberKeys[] = {
    {"connection-idle-timeout", [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.idleSeconds; }, -1,
     nullptr, false},
    {"max-connections",
     [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.maxConnections); }, 0,
     "as many as the descriptor limit allows", false},
    {"request-memory-budget",
     [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.payloadBudget); }, -1,
     nullptr, false},
    {"command-host-silence", [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.hostSilenceSeconds; }, -1,
     nullptr, false},
    {"web-connect-timeout", [](const KADDaemonConfig& c) { return c.web.connectTimeoutMs / 1000; }, -1, nullptr, false},
    {"web-total-timeout", [](const KADDaemonConfig& c) { return c.web.totalTimeoutMs / 1000; }, -1, nullptr, false},
    {"web-max-bytes", [](const KADDaemonConfig& c) { return c.web.maxBytes; }, -1, nullptr, false},
    {"trash-retention-days", [](const KADDaemonConfig& c) -> std::int64_t { return c.trashRetentionDays; }, -1, nullptr,
     false},
    {"trash-limit-mb", [](const KADDaemonConfig& c) { return c.trashLimitBytes / MiB; }, 0,
     "the larger of 1 GiB and twice the live store", false},
    {"kuid-user-id", [](const KADDaemonConfig& c) -> std::int64_t { return c.localUserId; }, -1,
     "none: no new asset ids are made", false},
    {"texture-hw-accel-off",
     [](const KADDaemonConfig& c) -> std::int64_t { return c.textureHardwareAccelerationOff ? 1 : 0; }, -1, nullptr,
     true},
};

bool ParseWholeNumber(std::string_view text, std::int64_t& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && !text.empty() && end == text.data() + text.size();
}

// One line for each key whose value the daemon does not run with: a value
// dropped without a word looks to the user as if it were in force.
void LogReplacedValues(const SoupHandle& soup, const KADDaemonConfig& config, KADDaemonLog& log)
{
    for (const NumberKey& entry : NumberKeys) {
        Zel::PString key(entry.key);
        if (!soup.HasNamedTag(key))
            continue;
        const std::string text(soup.GetNamedTag(key).View());
        const std::int64_t used = entry.used(config);
        std::int64_t given = 0;
        const bool number = ParseWholeNumber(text, given);
        if (number && entry.onOff)
            given = given != 0 ? 1 : 0;
        if (number && given == used)
            continue;
        const std::string usedText = used == entry.automatic && entry.automaticText != nullptr
                                         ? "the default (" + std::string(entry.automaticText) + ")"
                                         : std::to_string(used);
        log.Write("%s: %s \"%s\" is %s; using %s", KADDaemonConfigFileName, entry.key, text.c_str(),
                  number ? "out of range" : "not a whole number", usedText.c_str());
    }
}

}  // namespace

KADDaemonConfig KADLoadDaemonConfig(const std::string& databasePath, KADDaemonLog* log)
{
    SoupHandle soup;
    std::string path = databasePath + "/" + KADDaemonConfigFileName;
    // A file that is not there reads as an empty soup: every default.
    if (!soup.LoadFromFile(Zel::PString(), path.c_str(), "txt"))
        soup = SoupHandle();
    KADDaemonConfig config;
    config.limits = KADConnectionLimitsFrom(soup);
    config.web = KADWebConfigFrom(soup);
    config.trashRetentionDays = KADTrashRetentionDaysFrom(soup);
    config.trashLimitBytes = KADTrashLimitBytesFrom(soup);
    std::int32_t user = soup.GetNamedTagAsInt(Zel::PString("kuid-user-id"), -1);
    config.localUserId = user >= 0 && user <= HighestUserId ? user : -1;
    config.textureHardwareAccelerationOff = soup.GetNamedTagAsInt(Zel::PString("texture-hw-accel-off"), 1) != 0;
    if (log != nullptr)
        LogReplacedValues(soup, config, *log);
    return config;
}
