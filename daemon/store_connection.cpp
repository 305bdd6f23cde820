// One SQLite connection to the daemon's index, with prepared statements.
#include "daemon/store_connection.h"

#include <sqlite3.h>

namespace {
// Writers queue behind each other inside SQLite rather than failing at once.
constexpr int BusyTimeoutMs = 30000;
// Far more than the distinct statements the daemon runs: text built with
// values in it would otherwise keep a statement for every value.
constexpr std::size_t KeptStatementLimit = 128;
}  // namespace

KADStoreConnection::~KADStoreConnection()
{
    Close();
}

bool KADStoreConnection::Open(const std::string& path)
{
    Close();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") || !Exec("PRAGMA foreign_keys=ON")) {
        Close();
        return false;
    }
    return true;
}

void KADStoreConnection::Close()
{
    if (db_ == nullptr)
        return;
    FinalizeKeptStatements();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3_stmt* KADStoreConnection::TakeStatement(const char* sql)
{
    if (db_ == nullptr)
        return nullptr;
    auto kept = keptStatements_.find(std::string_view(sql));
    if (kept != keptStatements_.end()) {
        sqlite3_stmt* statement = kept->second;
        keptStatements_.erase(kept);
        return statement;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void KADStoreConnection::GiveBackStatement(sqlite3_stmt* statement)
{
    if (statement == nullptr)
        return;
    // Reset ends the statement's read or write as finalising would; the
    // bindings are cleared so that no value outlives its use.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const char* sql = sqlite3_sql(statement);
    // One made before the connection was closed (and perhaps opened again)
    // belongs to the index as it was then.
    if (db_ == nullptr || sqlite3_db_handle(statement) != db_ || sql == nullptr ||
        keptStatements_.size() >= KeptStatementLimit ||
        !keptStatements_.emplace(std::string_view(sql), statement).second)
        sqlite3_finalize(statement);
}

void KADStoreConnection::FinalizeKeptStatements()
{
    for (auto& [sql, statement] : keptStatements_)
        sqlite3_finalize(statement);
    keptStatements_.clear();
}

bool KADStoreConnection::Exec(const char* sql)
{
    return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void KADStoreConnection::Checkpoint()
{
    if (db_ != nullptr)
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

const char* KADStoreConnection::LastError() const
{
    return db_ != nullptr ? sqlite3_errmsg(db_) : "not open";
}

bool KADStoreConnection::LastCallFailed() const
{
    return db_ == nullptr || sqlite3_errcode(db_) != SQLITE_OK;
}

bool KADStoreConnection::LastCallFoundTheIndexFull() const
{
    // The primary code whether or not extended codes are on.
    return db_ != nullptr && (sqlite3_errcode(db_) & 0xff) == SQLITE_FULL;
}

KADStatement::KADStatement(KADStoreConnection& connection, const char* sql)
    : connection_(connection), statement_(connection.TakeStatement(sql))
{}

KADStatement::~KADStatement()
{
    connection_.GiveBackStatement(statement_);
}

void KADStatement::BindText(int index, std::string_view text)
{
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void KADStatement::BindBlob(int index, const void* data, std::size_t size)
{
    // An empty blob is still a value, never NULL.
    static const std::uint8_t empty = 0;
    sqlite3_bind_blob64(statement_, index, size != 0 ? data : &empty, size, SQLITE_TRANSIENT);
}

void KADStatement::BindInt64(int index, std::int64_t value)
{
    sqlite3_bind_int64(statement_, index, value);
}

bool KADStatement::Step()
{
    if (statement_ == nullptr)
        return false;
    lastResult_ = sqlite3_step(statement_);
    return lastResult_ == SQLITE_ROW;
}

bool KADStatement::Done() const
{
    return statement_ != nullptr && lastResult_ == SQLITE_DONE;
}

bool KADStatement::Run()
{
    while (Step()) {}
    return statement_ != nullptr && lastResult_ == SQLITE_DONE;
}

std::string KADStatement::ColumnText(int column) const
{
    const auto* text = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                           : std::string();
}

std::vector<std::uint8_t> KADStatement::ColumnBlob(int column) const
{
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0)
        return {};
    return std::vector<std::uint8_t>(data, data + size);
}

std::int64_t KADStatement::ColumnInt64(int column) const
{
    return sqlite3_column_int64(statement_, column);
}
