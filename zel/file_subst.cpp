// The path substitution table: names (case-insensitive) standing for folders or archives.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "zel/ascii.h"
#include "zel/file.h"
#include "zel/file_resolution.h"

namespace Zel {
namespace {

struct SubstTarget {
    std::string target;
    bool folder = true;
};

std::shared_mutex g_substLock;
std::map<std::string, SubstTarget>& Table()
{
    static std::map<std::string, SubstTarget> table;
    return table;
}

// Names compare without regard to ASCII case or separator form: store names
// such as "builtin\\foo" may arrive with either separator.
std::string FoldName(std::string_view name)
{
    return FileResolution::ToNative(AsciiLowerCopy(name));
}

// The substitutions made on first use (DeferSubst). Only a look-up of one
// of the names waits for the fill, so code that holds its own locks while
// resolving other paths never waits on a fill that may need those locks.
// The names stay until the fill is done: a look-up of one that comes while
// it runs waits for it instead of finding nothing.
struct DeferredSubst {
    enum State { None, Pending, Filling };
    std::atomic<int> state{None};
    std::mutex namesLock;  // names and fill
    std::vector<std::string> names;
    void (*fill)() = nullptr;
    std::mutex fillLock;  // held while the fill runs
};

DeferredSubst& Deferred()
{
    static DeferredSubst* deferred = new DeferredSubst();
    return *deferred;
}

// Set on the thread running a fill, whose own look-ups of the names (the
// fill opening what they stand for) go on without it.
thread_local bool fillingHere = false;

// Runs the pending fill when `folded` is one of its names, or waits for the
// one running; true when the name's substitution may now be there.
bool FillFor(const std::string& folded)
{
    DeferredSubst& deferred = Deferred();
    if (deferred.state.load(std::memory_order_acquire) == DeferredSubst::None || fillingHere)
        return false;
    {
        std::lock_guard<std::mutex> hold(deferred.namesLock);
        if (std::find(deferred.names.begin(), deferred.names.end(), folded) == deferred.names.end())
            return false;
    }
    std::lock_guard<std::mutex> filling(deferred.fillLock);
    void (*fill)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(deferred.namesLock);
        if (deferred.state.load() != DeferredSubst::Pending ||
            std::find(deferred.names.begin(), deferred.names.end(), folded) == deferred.names.end())
            return true;
        fill = deferred.fill;
        deferred.state.store(DeferredSubst::Filling);
    }
    // Done also when the fill throws (out of memory): it is not run again,
    // and nothing is left waiting for it.
    struct Done {
        DeferredSubst& deferred;
        ~Done()
        {
            fillingHere = false;
            std::lock_guard<std::mutex> hold(deferred.namesLock);
            deferred.names.clear();
            deferred.fill = nullptr;
            deferred.state.store(DeferredSubst::None, std::memory_order_release);
        }
    } done{deferred};
    fillingHere = true;
    fill();
    return true;
}

bool LookupFolded(const std::string& folded, SubstTarget& out)
{
    std::shared_lock<std::shared_mutex> guard(g_substLock);
    auto found = Table().find(folded);
    if (found == Table().end())
        return false;
    out = found->second;
    return true;
}

bool Lookup(std::string_view name, SubstTarget& out)
{
    const std::string folded = FoldName(name);
    if (LookupFolded(folded, out))
        return true;
    return FillFor(folded) && LookupFolded(folded, out);
}

}  // namespace

void File::Subst(const char* name, const char* target, bool folder)
{
    if (!name || !*name)
        return;
    std::unique_lock<std::shared_mutex> guard(g_substLock);
    if (!target || !*target) {
        Table().erase(FoldName(name));
        return;
    }
    Table()[FoldName(name)] = SubstTarget{FileResolution::ToNative(target), folder};
}

void File::DeferSubst(std::vector<std::string> names, void (*fill)())
{
    DeferredSubst& deferred = Deferred();
    for (std::string& name : names)
        name = FoldName(name);
    std::lock_guard<std::mutex> hold(deferred.namesLock);
    // A fill already running finishes as it is.
    if (deferred.state.load() == DeferredSubst::Filling)
        return;
    const bool pending = fill != nullptr && !names.empty();
    deferred.names = pending ? std::move(names) : std::vector<std::string>();
    deferred.fill = fill;
    deferred.state.store(pending ? DeferredSubst::Pending : DeferredSubst::None, std::memory_order_release);
}

void File::FillDeferredSubst(const char* name)
{
    if (name && *name)
        FillFor(FoldName(name));
}

bool File::GetSubst(const char* name, std::string& target, bool* folder)
{
    SubstTarget found;
    if (!name || !Lookup(name, found))
        return false;
    target = found.target;
    if (folder)
        *folder = found.folder;
    return true;
}

namespace FileResolution {

bool ApplySubst(const char* container, const char* path, std::string& out)
{
    std::string native = ToNative(path ? path : "");
    SubstTarget found;
    if (container && *container) {
        // Archive targets (".ja") cannot be reached through the file layer.
        if (!Lookup(container, found) || !found.folder)
            return false;
        out = JoinPath(found.target, native);
        return true;
    }
    if (native.empty() || native[0] == '/') {
        out = std::move(native);
        return true;
    }
    size_t slash = native.find('/');
    std::string_view first = std::string_view(native).substr(0, slash);
    if (!Lookup(first, found)) {
        out = std::move(native);
        return true;
    }
    if (!found.folder)
        return false;
    out = JoinPath(found.target,
                   slash == std::string::npos ? std::string_view() : std::string_view(native).substr(slash + 1));
    return true;
}

}  // namespace FileResolution
}  // namespace Zel
