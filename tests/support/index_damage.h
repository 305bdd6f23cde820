// Damage done to an asset index file as a crash, a bad disk or another program leaves it, named for test cases.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace KorvelTest {

struct IndexDamage {
    const char* name;
    std::function<void(const std::string& index)> apply;
};

inline void PrintTo(const IndexDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

// The first `bytes` of the file overwritten with a pattern no SQLite page holds.
inline void OverwriteIndexStart(const std::string& index, std::size_t bytes)
{
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    std::string junk(bytes, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 37 + 11);
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

inline void EmptyIndex(const std::string& index)
{
    std::filesystem::resize_file(index, 0);
}

// A sound SQLite file that holds another program's tables.
inline void ReplaceIndexByAnotherDatabase(const std::string& index)
{
    std::filesystem::remove(index);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(index.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE track (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO track (name) "
                           "VALUES ('main line')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace KorvelTest
