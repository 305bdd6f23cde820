// Fuzz target: the script machine's loader and linker on arbitrary bytes,
// registered as a library file beside the compiled core library, then an
// instance of every class it accepted made and torn down again. A command
// host loads library after library in one process, so every input is two
// images loaded in turn, the machine cleared and made again between them:
// the first image is as long as its header's length word says (clamped to
// the input), the second is the rest, or the same bytes again when nothing
// is left over (a seed of one library).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/compiler/compile_log.h"
#include "script/compiler/compiler_driver.h"
#include "script/compiler/include_dirs.h"
#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_machine.h"
#include "script/vm/gs_router.h"
#include "zel/file.h"

namespace {

// The core library compiled once; the fuzzed image is the only other file.
// Removed at exit; kept in a plain array: it must outlive the exit handler
// that removes it.
char workPattern[] = "/tmp/gsl_loader-XXXXXX";

void RemoveWorkFolder()
{
    unlink((std::string(workPattern) + "/gs.gsl").c_str());
    unlink((std::string(workPattern) + "/fuzz.gsl").c_str());
    rmdir(workPattern);
}

const std::string& WorkFolder()
{
    static const std::string folder = [] {
        const char* made = mkdtemp(workPattern);
        if (made != nullptr)
            std::atexit(RemoveWorkFolder);
        std::string path = made != nullptr ? made : "/tmp";
        GSCompiler::GSCIncludeDirList& dirs = GSCompiler::IncludeDirs();
        dirs.push_back(GSCIncludeDir(Zel::File::Path(KORVEL_CORE_SCRIPTS_DIR), Zel::PString()));
        GSCompileLog log;
        GSCompiler::CompileToFile(&log, "gs.gs", (path + "/gs.gsl").c_str());
        GSCompiler::ClearIncludeDirs(dirs);
        return path;
    }();
    return folder;
}

void MakeEveryClass(GSRuntime::GSLibrary* library)
{
    GSRuntime::GSContext context(new GSRuntime::GSRouter);
    for (uint32_t i = 0; i < library->ClassCount(); ++i) {
        GSRuntime::GSClass* cls = library->Class(i);
        GSRuntime::GSObject* object = nullptr;
        if (GSRuntime::IsGameObjectClass(cls)) {
            GSRuntime::GSGameObject* gameObject = new GSRuntime::GSGameObject;
            context.Router()->AddNode(gameObject);
            object = gameObject;
        } else {
            object = new GSRuntime::GSObject;
        }
        object->AttachScriptInstance(cls, &context);
        delete object;
    }
    if (library->ClassCount() > 0)
        context.GetStaticObject(library->Class(0));
}

void LoadOne(const uint8_t* data, size_t size)
{
    const std::string& folder = WorkFolder();
    const std::string path = folder + "/fuzz.gsl";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    GSMachine* machine = GSMachine::Get();
    machine->Init();
    machine->AddLibraryFile("", folder.c_str(), "gs.gsl");
    uint64_t id = 0;
    if (machine->AddLibraryFile("", folder.c_str(), "fuzz.gsl", &id)) {
        int result = 0;
        GSRuntime::GSLibrary* library = machine->GetLibrary(uint32_t(id >> 32), uint32_t(id), &result);
        if (library != nullptr)
            MakeEveryClass(library);
    }
    machine->Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t first = size;
    if (size >= 4) {
        const size_t length = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
        if (length > 0 && length < size)
            first = length;
    }
    LoadOne(data, first);
    if (first < size)
        LoadOne(data + first, size - first);
    else
        LoadOne(data, size);
    return 0;
}
