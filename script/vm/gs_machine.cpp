// GSMachine: registration of library files and folders, loading on demand,
// the native list and the core classes.
#include "script/vm/gs_machine.h"

#include <new>
#include <unordered_set>

#include "script/common/library_image_format.h"
#include "script/common/library_image_reader.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_thread.h"
#include "script/vm/native_function.h"
#include "script/vm/script_log.h"
#include "zel/ascii.h"
#include "zel/file.h"
#include "zel/file_find.h"

using GSRuntime::GSLibrary;

namespace {

// Bucket count for both tables: links_, keyed by the (source CRC, file-name CRC) pair, and names_,
// keyed by lower-cased path.
constexpr uint32_t kTableBuckets = 251;

// Null pieces count as empty, and a '/' goes between them only when the folder is non-empty and
// ends in neither separator. ("libs", "a.gsl") gives "libs/a.gsl", ("libs/", "a.gsl") gives the
// same, and (null, "a.gsl") gives just "a.gsl".
std::string JoinPath(const char* folder, const char* fileName)
{
    std::string path = folder != nullptr ? folder : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path.push_back('/');
    path += fileName != nullptr ? fileName : "";
    return path;
}

// An empty container is passed on as null rather than as an empty string.
const char* ContainerName(const Zel::PString& container)
{
    return container.IsEmpty() ? nullptr : container.c_str();
}

// Steps 1 and 2 of registration: the first 20 bytes, read in one go.
bool ProbeFile(const Zel::PString& container, const std::string& path, GSImage::LibraryHeader* header)
{
    // False when the file cannot be opened, is shorter than the probe, or its first bytes are not
    // accepted as a library header.
    Zel::File file;
    if (file.Open(ContainerName(container), path.c_str(), Zel::File::ModeRead) != 0)
        return false;
    uint8_t bytes[GSImage::kProbeBytes];
    if (file.Read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes))
        return false;
    return GSImage::ProbeLibraryHeader(bytes, sizeof bytes, header);
}

}  // namespace

// Mixes the addresses of the two string nodes, not their text, so equal text held in other nodes
// hashes differently.
size_t GSMachine::NativeKeyHash::operator()(const NativeKey& key) const
{
    const uint64_t a = reinterpret_cast<uintptr_t>(key.className);
    const uint64_t b = reinterpret_cast<uintptr_t>(key.signature);
    return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2)));
}

GSMachine* GSMachine::Get()
{
    // The lambda runs once, on the first call. The machine it returns lives until exit and is
    // initialised before any caller sees it.
    static GSMachine* machine = [] {
        // The heaps are made first, so that they outlive the machine's own
        // destruction at exit, which frees into them.
        GSRuntime::GSHeap::Machine();
        GSRuntime::GSHeap::Context();
        static GSMachine instance;
        instance.Init();
        return &instance;
    }();
    return machine;
}

GSMachine::~GSMachine()
{
    Clear();
}

void GSMachine::Init()
{
    // A second Init clears everything first, so the tables, the main thread and the core natives
    // are rebuilt rather than added to.
    if (initialised_)
        Clear();
    initialised_ = true;
    links_.Make(kTableBuckets);
    names_.Make(kTableBuckets);
    mainThread_ = new GSRuntime::GSThread(nullptr, GSRuntime::kThreadStatic);
    RegisterCoreNatives();
}

// Does nothing unless initialised. Libraries go before the link entries they point back to, and
// the core-class cache is reset so that the next CoreClass looks again.
void GSMachine::Clear()
{
    if (!initialised_)
        return;
    // Later libraries may point into earlier ones: delete the last first.
    Unload(0);
    for (uint32_t i = 0; i < links_.BucketCount(); ++i) {
        // links_ owns each entry, and names_ holds the same pointers, so names_ is only emptied
        // below.
        for (const IdHashTable::Node* node = links_.Bucket(i); node != nullptr; node = node->next)
            delete static_cast<LinkEntry*>(node->value);
    }
    links_.Free();
    names_.Clear();
    for (GSRuntime::GSNativeFunction* native : natives_)
        delete native;
    natives_.clear();
    nativeIndex_.clear();
    delete mainThread_;
    mainThread_ = nullptr;
    coreLibraryAsked_ = false;
    coreLibrary_ = nullptr;
    gameObjectClass_ = nullptr;
    messageClass_ = nullptr;
    initialised_ = false;
}

// Entries are keyed by the CRC pair. With refuseKnownId, a pair already known fails and is logged.
// Otherwise its existing entry is reused as it is, keeping its first container and path, and the
// new path is only added as a further name for it.
bool GSMachine::Register(const Zel::PString& container, const std::string& path, uint32_t sourceCrc,
                         uint32_t fileNameCrc, bool refuseKnownId)
{
    LinkEntry* entry = static_cast<LinkEntry*>(links_.FindValue(sourceCrc, fileNameCrc));
    if (entry != nullptr && refuseKnownId) {
        GSRuntime::GSLog("Could not add game script library %s to GSMachine", path.c_str());
        return false;
    }
    if (entry == nullptr) {
        // A failed allocation or insert leaves no entry behind.
        entry = new (std::nothrow) LinkEntry;
        if (entry == nullptr || !links_.Insert(sourceCrc, fileNameCrc, entry)) {
            delete entry;
            GSRuntime::GSLog("Could not add game script library %s to GSMachine", path.c_str());
            return false;
        }
        entry->sourceCrc = sourceCrc;
        entry->fileNameCrc = fileNameCrc;
        entry->container = container;
        entry->path = path;
    }
    // A path already present keeps its first entry.
    const std::string key = Zel::AsciiLowerCopy(path);
    Utils::KeyedIterator it;
    if (!names_.Find(key.c_str(), &it))
        names_.Insert(key.c_str(), entry);
    return true;
}

bool GSMachine::AddLibraryFile(const char* container, const char* folder, const char* fileName, uint64_t* libraryId)
{
    const Zel::PString store(container != nullptr ? container : "");
    const std::string path = JoinPath(folder, fileName);
    GSImage::LibraryHeader header;
    if (!ProbeFile(store, path, &header))
        return false;
    // The source CRC goes in the high half and the file-name CRC in the low: 0x12 and 0x34 give
    // 0x0000001200000034. The id is written even when Register then fails.
    if (libraryId != nullptr)
        *libraryId = uint64_t(header.sourceCrc) << 32 | header.fileNameCrc;
    return Register(store, path, header.sourceCrc, header.fileNameCrc, false);
}

// Scans "*.gsl" in the container. Folders and files that fail the probe are skipped, and a known
// CRC pair is refused and logged without stopping the scan. Returns true whenever the scan could
// start, even with nothing registered.
bool GSMachine::AddLibraryFolder(const char* container)
{
    const Zel::PString store(container != nullptr ? container : "");
    Zel::File::Find find;
    if (!find.Open("*.gsl", ContainerName(store)))
        return false;
    while (find.Next()) {
        if (find.IsDirectory())
            continue;
        GSImage::LibraryHeader header;
        if (!ProbeFile(store, find.Name(), &header))
            continue;
        Register(store, find.Name(), header.sourceCrc, header.fileNameCrc, true);
    }
    return true;
}

const GSMachine::LinkEntry* GSMachine::FindLinkEntry(uint32_t sourceCrc, uint32_t fileNameCrc) const
{
    return static_cast<const LinkEntry*>(links_.FindValue(sourceCrc, fileNameCrc));
}

// Reports kLoadOk unless the pair is unknown (a dependency error) or a load fails. A library
// already loaded is returned without its file being read again.
GSLibrary* GSMachine::GetLibrary(uint32_t sourceCrc, uint32_t fileNameCrc, int* result)
{
    int ignored = 0;
    if (result == nullptr)
        result = &ignored;
    *result = GSRuntime::kLoadOk;
    LinkEntry* entry = static_cast<LinkEntry*>(links_.FindValue(sourceCrc, fileNameCrc));
    if (entry == nullptr) {
        *result = GSRuntime::kLoadDependencyError;
        GSRuntime::GSLog("GSMachine::GetLibrary> library '0x%X 0x%X' not found in link table", sourceCrc, fileNameCrc);
        for (GSLibrary* library : loaded_) {
            if (library->FileNameCrc() == fileNameCrc) {
                GSRuntime::GSLog(
                    "  Similar library found with matching filename hash but built from different source: %s",
                    library->Name().c_str());
            }
        }
        return nullptr;
    }
    if (entry->library != nullptr)
        return entry->library;
    return Load(entry, result);
}

GSLibrary* GSMachine::Load(LinkEntry* entry, int* result)
{
    std::vector<uint8_t> bytes;
    {
        *result = GSRuntime::kLoadFormatError;
        // The result stays a format error from here until LoadImage sets it, so each early return
        // reports that.
        Zel::File file;
        if (file.Open(ContainerName(entry->container), entry->path.c_str(), Zel::File::ModeRead) != 0)
            return nullptr;
        const int64_t size = file.Size();
        // A negative size, or a buffer that cannot be had, counts as a failed read and is logged
        // like a short one.
        bool read = size >= 0;
        if (read) {
            try {
                bytes.resize(static_cast<size_t>(size));
            } catch (const std::bad_alloc&) {
                read = false;
            }
        }
        if (!read || file.Read(bytes.data(), size) != size) {
            GSRuntime::GSLog("GSMachine: Error loading library file %s", entry->path.c_str());
            return nullptr;
        }
    }
    GSLibrary* library = new GSLibrary;
    // Entered before loading, so that a chain of dependencies leading back
    // here (a library depends on itself) finds it.
    entry->library = library;
    // loaded_ and loadedEntries_ run in parallel, each library sharing its index with its entry.
    // firstLoaded marks the index of this library.
    const size_t firstLoaded = loaded_.size();
    loaded_.push_back(library);
    loadedEntries_.push_back(entry);
    *result = GSLibrary::LoadImage(this, library, std::move(bytes));
    if (*result == GSRuntime::kLoadOk)
        return library;
    GSRuntime::GSLog("GSMachine: Error %d loading library %s (%s)", *result, entry->path.c_str(),
                     library->Name().c_str());
    // Libraries loaded while this one was loading may point into it: they go
    // with it and load again when next asked for.
    Unload(firstLoaded);
    return nullptr;
}

// Deletes from the last loaded library down to index firstLoaded, so Unload(0) deletes them all.
void GSMachine::Unload(size_t firstLoaded)
{
    while (loaded_.size() > firstLoaded)
        DeleteLoaded(loaded_.size() - 1);
}

void GSMachine::DeleteLoaded(size_t index)
{
    GSLibrary* library = loaded_[index];
    LinkEntry* entry = loadedEntries_[index];
    loaded_.erase(loaded_.begin() + static_cast<std::ptrdiff_t>(index));
    loadedEntries_.erase(loadedEntries_.begin() + static_cast<std::ptrdiff_t>(index));
    // The entry is cleared only if it still names this library, so that GetLibrary loads it again
    // on the next request.
    if (entry->library == library)
        entry->library = nullptr;
    // Kept message objects are instances of a class that may be this
    // library's.
    for (GSRuntime::GSContext* context : GSRuntime::GSContext::LiveContexts())
        context->DropSpareMessages();
    // The core cache must not outlive the library it points into; FindCoreLibrarySlow fills it
    // again when asked.
    if (coreLibrary_ == library) {
        coreLibraryAsked_ = false;
        coreLibrary_ = nullptr;
        gameObjectClass_ = nullptr;
        messageClass_ = nullptr;
    }
    delete library;
}

void GSMachine::UnloadLibrary(uint32_t sourceCrc, uint32_t fileNameCrc)
{
    const LinkEntry* target = static_cast<const LinkEntry*>(links_.FindValue(sourceCrc, fileNameCrc));
    if (target == nullptr || target->library == nullptr)
        return;
    // Dependents may have been loaded before or after it: the set grows
    // until no loaded library outside it points into it.
    std::unordered_set<const GSLibrary*> doomed{target->library};
    // Repeats passes until one adds nothing, so a chain is caught whatever its order in loaded_.
    // With B depending on the target and C on B, a pass that meets C before B adds only B, and the
    // next pass adds C.
    for (bool grew = true; grew;) {
        grew = false;
        for (const GSLibrary* library : loaded_) {
            if (doomed.count(library) != 0)
                continue;
            for (uint32_t d = 0; d < library->DependencyCount(); ++d) {
                if (doomed.count(library->Dependency(d)) != 0) {
                    doomed.insert(library);
                    grew = true;
                    break;
                }
            }
        }
    }
    // Nothing left points into them; they go last first, as in Unload.
    for (size_t i = loaded_.size(); i-- > 0;) {
        if (doomed.count(loaded_[i]) != 0)
            DeleteLoaded(i);
    }
}

// Null for a null or unregistered path. A registered one is loaded on demand through GetLibrary.
GSLibrary* GSMachine::GetLibraryByName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    Utils::KeyedIterator it;
    if (!names_.Find(Zel::AsciiLowerCopy(path).c_str(), &it))
        return nullptr;
    const LinkEntry* entry = static_cast<const LinkEntry*>(it.Node()->value);
    return GetLibrary(entry->sourceCrc, entry->fileNameCrc);
}

void GSMachine::SetMemoryBudget(int64_t bytes)
{
    // One budget, that of the shared context heap, holds for all contexts.
    GSRuntime::GSHeap::Context().SetBudget(bytes);
}

int64_t GSMachine::MemoryBudget() const
{
    return GSRuntime::GSHeap::Context().Budget();
}

// natives_ owns every registered native, a repeated pair included, and Clear deletes them all.
void GSMachine::RegisterNative(GSRuntime::GSNativeFunction* native)
{
    if (native == nullptr)
        return;
    natives_.push_back(native);
    // The index keeps the first registration of a pair, as a walk of the
    // list from its start would find it.
    nativeIndex_.emplace(NativeKey{native->ClassName().Node(), native->Signature().Node()}, native);
}

GSRuntime::GSNativeFunction* GSMachine::FindNativeFunction(const Zel::PString& className,
                                                           const Zel::PString& signature) const
{
    // Keyed, like the hash, by the names' string nodes.
    const auto found = nativeIndex_.find(NativeKey{className.Node(), signature.Node()});
    return found != nativeIndex_.end() ? found->second : nullptr;
}

void GSMachine::FindCoreLibrarySlow()
{
    coreLibrary_ = GetLibraryByName("gs.gsl");
    // Marked as asked only when "gs.gsl" was found, so a missing core library is looked for again
    // on a later call.
    coreLibraryAsked_ = coreLibrary_ != nullptr;
    if (coreLibrary_ != nullptr) {
        gameObjectClass_ = GSLibrary::FindClass(coreLibrary_, "GameObject");
        messageClass_ = GSLibrary::FindClass(coreLibrary_, "Message");
    }
}

GSRuntime::GSClass* GSMachine::CoreClass(const char* name)
{
    FindCoreLibrary();
    const std::string_view wanted(name);
    // The two cached classes come straight from their fields; any other name is looked up in the
    // core library on each call.
    if (wanted == "GameObject")
        return gameObjectClass_;
    if (wanted == "Message")
        return messageClass_;
    return GSLibrary::FindClass(coreLibrary_, wanted);
}
