// Reading the settings of a damaged index for the index built in its place, and writing them there.
#include "daemon/settings_carry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

#include "daemon/settings_store.h"
#include "foundation/streams/t_buffer.h"
#include "soup/binary_soup.h"

namespace {

// The file as an SQLite URI that opens it without a lock, a journal or any
// file beside it: nothing is written next to the damaged index.
std::string ImmutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool ReadSoup(const std::vector<std::uint8_t>& bytes, SoupHandle& soup)
{
    TBuffer stream;
    stream.WriteBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.Rewind();
    return ReadBinarySoup(soup, stream);
}

}  // namespace

KADCarriedSettings KADReadSettingsToCarry(const std::string& path)
{
    KADCarriedSettings carried;
    sqlite3* db = nullptr;
    // Read-only: the damaged file is kept as it was found. A write-ahead
    // log beside it, where the last settings chosen may still be, is read
    // with it; without one nothing is made beside the file.
    struct stat log {};
    const bool withLog = lstat((path + "-wal").c_str(), &log) == 0;
    const int opened =
        withLog ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr)
                : sqlite3_open_v2(ImmutableUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // A file cut short has fewer pages than its header says, which SQLite
    // refuses outright unless the schema may be written: the pages that are
    // there (the settings' among the first) are then read as they are.
    if (opened != SQLITE_OK || sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return carried;
    }
    sqlite3_stmt* query = nullptr;
    const bool prepared =
        sqlite3_prepare_v2(db, "SELECT section, soup FROM settings", -1, &query, nullptr) == SQLITE_OK;
    bool whole = prepared;
    int step = SQLITE_DONE;
    while (prepared && (step = sqlite3_step(query)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 1));
        const int size = sqlite3_column_bytes(query, 1);
        std::vector<std::uint8_t> bytes(blob, blob + (blob != nullptr ? size : 0));
        SoupHandle soup;
        if (name == nullptr || !ReadSoup(bytes, soup)) {
            whole = false;
            continue;
        }
        carried.sections.emplace_back(name, std::move(bytes));
    }
    carried.whole = whole && step == SQLITE_DONE;
    sqlite3_finalize(query);
    sqlite3_close_v2(db);
    return carried;
}

bool KADWriteCarriedSettings(KADStoreConnection& store, const KADCarriedSettings& settings)
{
    bool written = true;
    for (const auto& [section, bytes] : settings.sections) {
        SoupHandle soup;
        written = ReadSoup(bytes, soup) && KADSettingsStore(store).SaveSection(section, soup) && written;
    }
    return written;
}
