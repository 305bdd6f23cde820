// The front end of a compilation: load, parse, includes once each, semantic pass.
#include "script/compiler/front_end.h"

#include <cstdio>

#include "foundation/base/crc32.h"
#include "script/compiler/compile_log.h"
#include "script/compiler/compile_unit.h"
#include "script/compiler/compiler_state.h"
#include "script/compiler/parser.h"
#include "script/compiler/scanner.h"
#include "script/compiler/semantic.h"
#include "script/compiler/symbols.h"
#include "zel/ascii.h"

namespace GSCompiler {

namespace {

// The text after the last backslash, slash or colon, or the whole path when there is none:
// "lib/A.gs" gives "A.gs" and "c:x.gs" gives "x.gs". The dependent symbol and the file-name CRC
// both use it, so one file reached through two folders is known once.
std::string FileNamePart(const std::string& path)
{
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder keeps its trailing separator, so "lib/a.gs" gives "lib/"; a bare name gives an empty
// folder, which the readers take as the current one.
std::string FolderPart(const std::string& path)
{
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string Lower(std::string text)
{
    return Zel::AsciiLowerCopy(text);
}

bool HasUtf8Mark(const std::string& text)
{
    return text.size() > 2 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

class PlainFileReader : public SourceReader {
public:
    bool Read(const std::string& folder, const std::string& name, std::string* text) override
    {
        // An empty folder adds no separator, so the name is opened relative to the current folder;
        // "lib" and "lib/" both give "lib/a.gs".
        std::string path = folder;
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            path += '/';
        path += name;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return false;
        text->clear();
        // Sized once: growing by appends copied a large source several times.
        if (std::fseek(file, 0, SEEK_END) == 0) {
            // ftell gives -1 when it cannot tell; only a positive size reserves, and an empty file
            // still reads through the loop below.
            long size = std::ftell(file);
            if (size > 0)
                text->reserve(static_cast<size_t>(size));
            std::rewind(file);
        }
        char chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text->append(chunk, got);
        // A read error makes the load fail even when bytes were already appended to the text.
        bool ok = !std::ferror(file);
        std::fclose(file);
        return ok;
    }
};

// The front-end tools' search: the folders front to back through a reader;
// the main text may be given in memory.
class FolderListLoader : public SourceLoader {
public:
    // The folder list is held by reference, so the vector must outlive the loader and stay
    // unchanged while it loads.
    FolderListLoader(const std::vector<std::string>& folders, SourceReader* reader, const std::string* mainText)
        : folders_(folders), reader_(reader), mainText_(mainText)
    {}

    bool Load(const std::string& name, Loaded* loaded, const char** container) override
    {
        *container = nullptr;
        // The first request is the main file: its in-memory text is served whatever the name, with
        // no prefix, and then dropped so every later request (the includes) searches the folders.
        if (mainText_ != nullptr) {
            loaded->text = *mainText_;
            mainText_ = nullptr;
            return true;
        }
        static PlainFileReader plainFiles;
        SourceReader* reader = reader_ ? reader_ : &plainFiles;
        static const std::vector<std::string> kCurrentFolder{std::string()};
        // No folder means one search in the current folder, which the message shows as (searched
        // ".").
        const std::vector<std::string>& folders = folders_.empty() ? kCurrentFolder : folders_;
        for (const std::string& folder : folders) {
            if (reader->Read(folder, name, &loaded->text))
                return true;
        }
        // The message is kept in the loader, so the pointer handed back stays valid until the next
        // Load.
        searched_ = SearchedFolders(folders);
        *container = searched_.c_str();
        return false;
    }

private:
    const std::vector<std::string>& folders_;
    SourceReader* reader_;
    const std::string* mainText_;
    std::string searched_;
};

std::string Quoted(const std::string& folder)
{
    return "\"" + (folder.empty() ? std::string(".") : folder) + "\"";
}

}  // namespace

std::string SearchedFolders(const std::vector<std::string>& folders)
{
    if (folders.empty())
        return "(no folder to search)";
    std::string text = "(searched ";
    for (size_t i = 0; i < folders.size(); ++i) {
        // Commas go between folders and " and " before the last: a, b, c give (searched "a", "b"
        // and "c"); one folder gives (searched "a").
        if (i > 0)
            text += i + 1 == folders.size() ? " and " : ", ";
        text += Quoted(folders[i]);
    }
    return text + ")";
}

std::string UnreadableIn(const std::string& folder)
{
    return "(unreadable in " + Quoted(folder) + ")";
}

int LoadAndParse(const char* name, GSCompileUnit* unit, SourceLoader& loader)
{
    CompilerState& state = State();
    // The unit is current for Print and Parse and is cleared on every return; its name is copied
    // in first so a load failure can name it.
    state.currentUnit = unit;
    unit->fileName = unit->CopyText(name);
    SourceLoader::Loaded loaded;
    const char* container = nullptr;
    if (!loader.Load(name, &loaded, &container)) {
        Print(unit, "Could not read file %s %s.", container != nullptr ? container : "(null)", name);
        ++unit->errorCount;
        state.currentUnit = nullptr;
        return 1;
    }
    const std::string& text = loaded.text;
    int result = 0;
    // A text starting with the UTF-8 byte-order mark is refused without parsing and counts as one
    // error.
    if (HasUtf8Mark(text)) {
        Print(unit, "'%s' appears to be UTF-8 encoded, please resave as ANSI.", name);
        result = 1;
    } else {
        yyFlexLexer scanner(text.data(), text.size());
        state.currentScanner = &scanner;
        result = Parse();
        state.currentScanner = nullptr;
    }
    // The raw parse result is added, so a parser stack overflow (2) adds two errors, while the
    // return value collapses to 1.
    unit->errorCount += result;
    if (result == 0) {
        // The prefix is clamped to the text, so a prefix of 16 on a 10-byte text hashes an empty
        // range instead of reading past the end.
        const size_t skipped = loaded.prefixLength < text.size() ? loaded.prefixLength : text.size();
        unit->sourceCrc = Crc32(text.data() + skipped, text.size() - skipped);
        unit->fileNameCrc = Crc32LowerCase(FileNamePart(name).c_str());
    }
    state.currentUnit = nullptr;
    return result == 0 ? 0 : 1;
}

GSDependentSymbol* CompileIncludes(const std::string& name, GSCompileUnit* unit, GSTreeNode* includes,
                                   SourceLoader& loader, int* includeErrors)
{
    GSSymbolTable* table = unit->context;
    // The dependent symbol is declared before any include is compiled, so an include chain that
    // leads back to this file finds it in the lookup below and the cycle stops.
    GSDependentSymbol* dependent = table->MakeDependent(FileNamePart(name).c_str());
    if (dependent == nullptr || !table->Declare(nullptr, dependent, true)) {
        Print(unit, "Internal Compiler Error.");
        return nullptr;
    }
    dependent->sourceCrc = unit->sourceCrc;
    dependent->fileNameCrc = unit->fileNameCrc;
    // Indexes follow declaration order, so a file always gets a lower index than the includes it
    // compiles.
    dependent->index = table->dependencyCounter++;
    dependent->fileName = table->CopyName(unit->fileName);
    *includeErrors = 0;
    for (GSTreeNode* node = includes; node != nullptr; node = node->next) {
        // Only include declarations with a name child are taken; every other node of the list is
        // skipped.
        if (!node->Is(GROUP_DECLARATION, DECL_INCLUDE) || node->child[0] == nullptr)
            continue;
        const char* included = node->child[0]->text;
        // A file met before (a cycle included) is known by its dependent symbol
        // and not compiled again, whichever folder it came from.
        if (table->FindGlobal(FileNamePart(included).c_str()) != nullptr)
            continue;
        GSCompileUnit dependency;
        // The dependency unit lives only for this step but shares the symbol table and log of the
        // including unit.
        dependency.Init(table, unit->log);
        *includeErrors += CompileFile(included, &dependency, false, loader);
    }
    table->ResetReferenceNumbering();
    return dependent;
}

int CompileFile(const char* givenName, GSCompileUnit* unit, bool mainFile, SourceLoader& loader)
{
    // The name is lower-cased once here, so the unit name, the load, the symbol and the CRC all
    // use the same spelling.
    const std::string name = Lower(givenName);
    int result = LoadAndParse(name.c_str(), unit, loader);
    if (result != 0)
        return result;
    int includeErrors = 0;
    GSDependentSymbol* dependent = CompileIncludes(name, unit, unit->root, loader, &includeErrors);
    if (dependent == nullptr)
        return 1;
    // A failed include stops this file before its own checks; the sum of the includes' errors is
    // returned instead.
    if (includeErrors != 0)
        return includeErrors;
    // Set after the includes, whose own compiles set it to their symbols, so the checks run with
    // this file as the current library.
    unit->context->currentLibrary = dependent;
    unit->errorCount = 0;
    return CheckUnit(unit, !mainFile);
}

FrontEnd::FrontEnd() : context_(new GSSymbolTable()) {}

FrontEnd::~FrontEnd()
{
    ResetState();
}

void FrontEnd::AddIncludeDir(const std::string& folder)
{
    folders_.push_back(folder);
}

GSCompileUnit& FrontEnd::MainUnit()
{
    return context_->mainUnit;
}

GSSymbolTable& FrontEnd::Context()
{
    return *context_;
}

int FrontEnd::ParseOnly(const char* name, const std::string& text, GSCompileLog* log)
{
    // Only the parse: no load, no UTF-8 check, no includes, no checks and no CRCs; unit and
    // scanner are put into the shared state directly and the state is reset after.
    context_->ResetPools();
    GSCompileUnit& unit = context_->mainUnit;
    unit.Init(context_.get(), log);
    unit.fileName = unit.CopyText(name);
    yyFlexLexer scanner(text.data(), text.size());
    CompilerState& state = State();
    state.currentUnit = &unit;
    state.currentScanner = &scanner;
    int result = Parse();
    ResetState();
    return result;
}

int FrontEnd::CheckFile(const char* path, GSCompileLog* log)
{
    const std::string full = path;
    // The main file's folder is searched first for this call only: with include folder "lib/",
    // "src/main.gs" is looked for as "main.gs" in "src/", then "lib/". Erasing it after keeps
    // repeated calls from stacking folders.
    folders_.insert(folders_.begin(), FolderPart(full));
    int errors = Check(FileNamePart(full), nullptr, log);
    folders_.erase(folders_.begin());
    return errors;
}

int FrontEnd::CheckText(const char* name, const std::string& text, GSCompileLog* log)
{
    // The text is the main file; its includes are searched in the added folders only, or in the
    // current folder when none were added.
    return Check(name, &text, log);
}

int FrontEnd::Check(const std::string& name, const std::string* text, GSCompileLog* log)
{
    // Pools are reset before the unit is set up, as CompileFile needs a reset context; the loader
    // reads folders_ by reference, so it must not change during the compile.
    context_->ResetPools();
    GSCompileUnit& unit = context_->mainUnit;
    unit.Init(context_.get(), log);
    FolderListLoader loader(folders_, reader_, text);
    return CompileFile(name.c_str(), &unit, true, loader);
}

}  // namespace GSCompiler
