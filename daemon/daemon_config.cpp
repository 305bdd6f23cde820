// Everything kaddaemon.cfg says, read once when the daemon starts.
#include "daemon/daemon_config.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "daemon/daemon_log.h"
#include "daemon/trash_keeper.h"

#include "foundation/streams/t_file.h"
#include "soup/soup_handle.h"
#include "soup/text_soup.h"
#include "zel/ascii.h"
#include "zel/pstring.h"

namespace {

// Only ids of the author range make new asset ids.
constexpr std::int32_t HighestUserId = 0x1FFFFFF;
constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// A whole-number key of the file: the values it takes, and the value the
// daemon runs with, in the file's unit, read from the settings made, so
// that what is logged is what is used. One rule for every key: a value
// that is not a whole number within its range is replaced by the default,
// never brought to the nearest bound; each reader below then only ever sees
// values it takes as written. This table is the one home of each range: the
// readers check none again.
struct NumberKey {
    const char* key;
    std::int64_t low;
    std::int64_t high;
    std::int64_t (*used)(const KADDaemonConfig&);
    // The value that stands for a default the daemon works out itself, and
    // how the log line names that default; no text: no such value.
    std::int64_t automatic;
    const char* automaticText;
    // The file may write that value (taken as written); else it is only how
    // the daemon keeps the default, and out of range in the file like any
    // other.
    bool automaticWritable;
    // Any whole number is taken: zero is off, anything else on.
    bool onOff;
};

const NumberKey NumberKeys[] = {
    {"connection-idle-timeout", 1, 7 * 24 * 3600,
     [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.idleSeconds; }, -1, nullptr, false, false},
    {"max-connections", KADFewestConnections, KADMostConnections,
     [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.maxConnections); }, 0,
     "as many as the descriptor limit allows", true, false},
    {"request-memory-budget", MiB, Int32Max,
     [](const KADDaemonConfig& c) -> std::int64_t { return static_cast<std::int64_t>(c.limits.payloadBudget); }, -1,
     nullptr, false, false},
    {"command-host-silence", 1, 7 * 24 * 3600,
     [](const KADDaemonConfig& c) -> std::int64_t { return c.limits.hostSilenceSeconds; }, -1, nullptr, false, false},
    {"web-connect-timeout", 1, 120, [](const KADDaemonConfig& c) { return c.web.connectTimeoutMs / 1000; }, -1, nullptr,
     false, false},
    {"web-total-timeout", 1, 3600, [](const KADDaemonConfig& c) { return c.web.totalTimeoutMs / 1000; }, -1, nullptr,
     false, false},
    {"web-max-bytes", 1, Int32Max, [](const KADDaemonConfig& c) { return c.web.maxBytes; }, -1, nullptr, false, false},
    {"trash-retention-days", 1, 36500, [](const KADDaemonConfig& c) -> std::int64_t { return c.trashRetentionDays; },
     -1, nullptr, false, false},
    {"trash-limit-mb", 1, Int32Max, [](const KADDaemonConfig& c) { return c.trashLimitBytes / MiB; }, 0,
     "the larger of 1 GiB and twice the live store", true, false},
    {"kuid-user-id", 0, HighestUserId, [](const KADDaemonConfig& c) -> std::int64_t { return c.localUserId; }, -1,
     "none: no new asset ids are made", false, false},
    {"texture-hw-accel-off", Int64Min, Int64Max,
     [](const KADDaemonConfig& c) -> std::int64_t { return c.textureHardwareAccelerationOff ? 1 : 0; }, -1, nullptr,
     false, true},
};

enum class NumberText { Whole, TooLarge, NotWhole };

// The value of the text with its full range: a soup number holds 32 bits,
// and "4294967297" read as one is 1.
NumberText ParseWholeNumber(std::string_view text, std::int64_t& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size())
        return NumberText::NotWhole;
    return error == std::errc() ? NumberText::Whole : NumberText::TooLarge;
}

// A value of the file the daemon does not run with, as it was written.
struct DroppedValue {
    const NumberKey* entry;
    std::string text;
    bool whole;

    // The value as written and what is wrong with it.
    std::string Why() const
    {
        return "\"" + text + "\" " +
               (whole ? "is out of range (" + std::to_string(entry->low) + " to " + std::to_string(entry->high) + ")"
                      : std::string("is not a whole number"));
    }
};

// Keys the file may hold besides the numbers.
constexpr const char* OtherKeys[] = {"web-rewrite"};

bool IsKnownKey(std::string_view name)
{
    for (const NumberKey& entry : NumberKeys)
        if (Zel::AsciiEqualIgnoreCase(name, entry.key))
            return true;
    for (const char* key : OtherKeys)
        if (Zel::AsciiEqualIgnoreCase(name, key))
            return true;
    return false;
}

// A misspelt key is as good as none: without a line the user would take
// the setting for one in force.
void LogUnknownKeys(const SoupHandle& soup, KADDaemonLog& log)
{
    for (std::int32_t index = 0; index < soup.CountTags(); ++index) {
        const Zel::PString name = soup.GetIndexedTagName(index);
        if (!IsKnownKey(name.View()))
            log.Write("%s: unknown key \"%s\" is ignored", KADDaemonConfigFileName, name.c_str());
    }
}

// Leaves in the soup only values each key takes as written, as numbers;
// every other value is removed (the reader falls back on its default) and
// returned, so that it is logged.
std::vector<DroppedValue> KeepUsableNumbers(SoupHandle& soup)
{
    std::vector<DroppedValue> dropped;
    for (const NumberKey& entry : NumberKeys) {
        Zel::PString key(entry.key);
        if (!soup.HasNamedTag(key))
            continue;
        std::string text(soup.GetNamedTag(key).View());
        std::int64_t value = 0;
        const NumberText read = ParseWholeNumber(text, value);
        const bool taken = read == NumberText::Whole && (entry.onOff || (value >= entry.low && value <= entry.high) ||
                                                         (entry.automaticWritable && value == entry.automatic));
        if (taken) {
            soup.SetNamedTagInt(key, static_cast<std::int32_t>(entry.onOff ? value != 0 : value));
            continue;
        }
        soup.RemoveNamedTag(key);
        dropped.push_back(DroppedValue{&entry, std::move(text), read != NumberText::NotWhole});
    }
    return dropped;
}

// One line for each value the daemon does not run with: a value dropped
// without a word looks to the user as if it were in force.
void LogReplacedValues(const std::vector<DroppedValue>& dropped, const KADDaemonConfig& config, KADDaemonLog& log)
{
    for (const DroppedValue& value : dropped) {
        const NumberKey& entry = *value.entry;
        const std::int64_t used = entry.used(config);
        const std::string usedText =
            used == entry.automatic && entry.automaticText != nullptr ? entry.automaticText : std::to_string(used);
        log.Write("%s: %s %s; using the default (%s)", KADDaemonConfigFileName, entry.key, value.Why().c_str(),
                  usedText.c_str());
    }
}

// The file with every number as its text. Read through the file layer as
// any soup file is (a path in another letter case is found).
SoupHandle ReadConfigFile(const std::string& path)
{
    SoupHandle soup;
    TFile file;
    if (!file.Open(path.c_str(), Zel::File::ModeReadPath))
        return soup;
    std::string text;
    std::vector<char> chunk(64 * 1024);
    for (std::int64_t got; (got = file.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()))) > 0;)
        text.append(chunk.data(), static_cast<std::size_t>(got));
    ReadTextSoupNumbersAsText(soup, text.data(), text.size(), false);
    return soup;
}

}  // namespace

KADDaemonConfig KADLoadDaemonConfig(const std::string& databasePath, KADDaemonLog* log)
{
    // A file that is not there reads as an empty soup: every default.
    SoupHandle soup = ReadConfigFile(databasePath + "/" + KADDaemonConfigFileName);
    if (log != nullptr)
        LogUnknownKeys(soup, *log);
    const std::vector<DroppedValue> dropped = KeepUsableNumbers(soup);
    KADDaemonConfig config;
    config.limits = KADConnectionLimitsFrom(soup);
    config.web = KADWebConfigFrom(soup);
    config.trashRetentionDays = KADTrashRetentionDaysFrom(soup);
    config.trashLimitBytes = KADTrashLimitBytesFrom(soup);
    config.localUserId = soup.GetNamedTagAsInt(Zel::PString("kuid-user-id"), -1);
    for (const DroppedValue& value : dropped)
        if (std::string_view(value.entry->key) == "kuid-user-id")
            config.userIdRefused = value.Why();
    config.textureHardwareAccelerationOff = soup.GetNamedTagAsInt(Zel::PString("texture-hw-accel-off"), 1) != 0;
    if (log != nullptr)
        LogReplacedValues(dropped, config, *log);
    return config;
}
