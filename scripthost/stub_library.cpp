// The generated script of a script-backed object without a source of its own, and compiling such stubs into a library.
#include "scripthost/stub_library.h"

#include <cstdint>
#include <mutex>

#include "foundation/base/install_paths.h"
#include "script/common/toolchain_lock.h"
#include "script/compiler/compile_log.h"
#include "script/compiler/compiler_driver.h"
#include "script/compiler/include_dirs.h"
#include "script/vm/gs_machine.h"
#include "zel/file.h"

namespace {

// Every stub starts by including Korvel.gs and then opens a second include, whose file name the
// caller appends and MakeStubSource closes with its quote.
constexpr std::string_view StubOpening = "include \"Korvel.gs\"\n\ninclude \"";

// On a short write the file is closed and unlinked, so no partial source is left for the compiler
// to pick up; a failed open leaves nothing to remove.
bool WriteWhole(const char* path, std::string_view text)
{
    Zel::File file;
    if (file.Open(path, Zel::File::ModeWrite) != 0)
        return false;
    if (file.Write(text.data(), int64_t(text.size())) == int64_t(text.size()))
        return true;
    file.Close();
    Zel::File::Unlink(path);
    return false;
}

}  // namespace

// The text becomes the name inside the second include, so it must not contain the closing quote
// itself.
std::string PrependStubIncludes(std::string_view text)
{
    return ConcatAnsiStrings(StubOpening, text);
}

std::string ConcatAnsiStrings(std::string_view first, std::string_view second)
{
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first);
    joined.append(second);
    return joined;
}

// With both arguments empty this gives include "Korvel.gs", include "gs.gs", then class
// StubClassName isclass GameObject, whose Init only calls inherited(self).
std::string MakeStubSource(std::string_view baseClass, std::string_view includeFile)
{
    std::string text = PrependStubIncludes(includeFile.empty() ? std::string_view("gs.gs") : includeFile);
    text = ConcatAnsiStrings(text, "\"\n\nclass ");
    text = ConcatAnsiStrings(text, StubClassName);
    text = ConcatAnsiStrings(text, " isclass ");
    text = ConcatAnsiStrings(text, baseClass.empty() ? std::string_view("GameObject") : baseClass);
    return ConcatAnsiStrings(text, "\n"
                                   "{\n"
                                   "  public void Init(Asset self)\n"
                                   "  {\n"
                                   "    inherited(self);\n"
                                   "    //...\n"
                                   "  }\n"
                                   "};\n"
                                   "\n");
}

Zel::File::Path StubCacheFolder()
{
    // Without a cache folder, the relative folder "cache" is used, so sources and libraries still
    // have a place to go.
    Zel::File::Path folder = GetCacheFolder();
    if (folder.IsEmpty())
        return Zel::File::Path("cache");
    // The roots are kept lower-cased; the folder on disk may not be.
    return Zel::File::Path(Zel::File::OnDisk(folder.c_str()).c_str());
}

int CompileStubToFile(const Zel::PString& storeName, const Zel::File::Path& folder, GSCompileLog* log,
                      const char* outputPath)
{
    // The lock is recursive because CompileStubSource and CompileStubLibrary already hold it when
    // they reach here.
    std::lock_guard<std::recursive_mutex> hold(ScriptToolchainLock);
    GSCompiler::GSCIncludeDirList& dirs = GSCompiler::IncludeDirs();
    // Searched last entry first: the asset's folder, the cache, the scripts.
    dirs.insert(dirs.begin(), GSCIncludeDir(StubCacheFolder(), Zel::PString()));
    // A relative asset folder is resolved within storeName's store; an absolute one needs no
    // store.
    dirs.push_back(GSCIncludeDir(folder, folder.IsAbsolute() ? Zel::PString() : storeName));
    dirs.insert(dirs.begin(), GSCIncludeDir(Zel::File::Path(""), Zel::PString("scripts")));
    // The source is found through the cache entry, where CompileStubSource wrote it; a nonzero
    // error count means failure.
    const int errors = GSCompiler::CompileToFile(log, StubSourceName, outputPath);
    GSCompiler::ClearIncludeDirs();
    return errors;
}

bool CompileStubLibrary(const Zel::PString& storeName, const Zel::File::Path& folder, GSCompileLog* log,
                        GSRuntime::GSLibrary** library)
{
    *library = nullptr;
    std::lock_guard<std::recursive_mutex> hold(ScriptToolchainLock);
    const Zel::File::Path cache = StubCacheFolder();
    Zel::File::Path output = cache;
    output.AddPath(StubLibraryName);
    // A failed compile may still leave a partial library, which is removed.
    if (CompileStubToFile(storeName, folder, log, output.c_str()) != 0) {
        Zel::File::Unlink(output.c_str());
        return false;
    }
    uint64_t ids = 0;
    // The loader packs two 32-bit ids into one value: the high half is passed first, the low half
    // second.
    if (GSMachine::Get()->AddLibraryFile(nullptr, cache.c_str(), StubLibraryName, &ids))
        *library = GSMachine::Get()->GetLibrary(uint32_t(ids >> 32), uint32_t(ids));
    // The library file is deleted whether or not it loaded.
    Zel::File::Unlink(output.c_str());
    return *library != nullptr;
}

StubOutcome CompileStubSource(std::string_view text, const Zel::PString& storeName, const Zel::File::Path& folder,
                              GSCompileLog* log, GSRuntime::GSLibrary** library)
{
    *library = nullptr;
    std::lock_guard<std::recursive_mutex> hold(ScriptToolchainLock);
    Zel::File::Path source = StubCacheFolder();
    source.AddPath(StubSourceName);
    // Nothing is compiled from a source that could not be written in full.
    if (!WriteWhole(source.c_str(), text)) {
        if (log != nullptr) {
            const std::string line = std::string("cannot write the stub source ") + source.c_str();
            log->AddLine(line.c_str());
        }
        return StubOutcome::SourceUnwritable;
    }
    const bool loaded = CompileStubLibrary(storeName, folder, log, library);
    // The source is removed once compiling is over, whatever the outcome.
    Zel::File::Unlink(source.c_str());
    return loaded ? StubOutcome::Loaded : StubOutcome::CompileFailed;
}
