// The seven built-in resource databases: opened at the first use of one of their names, released at shutdown.
#include "assetdb/resource_database_builtin.h"

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/install_paths.h"
#include "assetdb/resource_database.h"
#include "zel/file.h"

namespace {

constexpr int BuiltinCount = 7;

struct BuiltinDatabases {
    std::mutex lock;
    KorvelResourceDatabase* databases[BuiltinCount] = {};
    bool open = false;
};

BuiltinDatabases& Builtins()
{
    static BuiltinDatabases* builtins = new BuiltinDatabases();
    return *builtins;
}

const char* const builtinNames[BuiltinCount] = {"data", "local", "original", "trash", "editing", "cache", "settings"};

// Opens the seven now: "data" with the installation root as base, the
// user-data stores with the user-data root.
void OpenNow()
{
    Zel::File::Path installRoot = GetInstallRoot();
    if (installRoot.IsEmpty())
        return;
    BuiltinDatabases& builtins = Builtins();
    std::lock_guard<std::mutex> hold(builtins.lock);
    if (builtins.open)
        return;
    Zel::File::Path userDataRoot = GetUserDataRoot();
    for (int i = 0; i < BuiltinCount; ++i) {
        const Zel::File::Path& base = i == 0 ? installRoot : userDataRoot;
        builtins.databases[i] = OpenResourceDatabase(Zel::PString(builtinNames[i]), base);
    }
    builtins.open = true;
}

}  // namespace

// Opening one costs a look for its archive and its substitution, and most
// commands never reach into any of them: they are opened together at the
// first look-up of one of their names.
void OpenBuiltinResourceDatabases()
{
    if (GetInstallRoot().IsEmpty())
        return;
    Zel::File::DeferSubst(std::vector<std::string>(std::begin(builtinNames), std::end(builtinNames)), OpenNow);
}

void ReleaseBuiltinResourceDatabases()
{
    // Nothing opens them after this, however their names are used.
    Zel::File::DeferSubst({}, nullptr);
    BuiltinDatabases& builtins = Builtins();
    std::lock_guard<std::mutex> hold(builtins.lock);
    for (KorvelResourceDatabase*& database : builtins.databases) {
        ReleaseResourceDatabase(database);
        database = nullptr;
    }
    builtins.open = false;
}
