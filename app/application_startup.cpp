// InitApplication: engine start, template data, install paths, daemon connection, interface text.
#include "app/application.h"

#include <cstdio>
#include <optional>
#include <string>

#include "foundation/base/blocking_screen.h"
#include "foundation/base/global_data_lock.h"
#include "foundation/base/install_paths.h"
#include "foundation/base/process_values.h"
#include "app/image_plugin_type.h"
#include "interfacetext/interface_text_db.h"
#include "results/results_log.h"
#include "assetdb/kad_client.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/resource_database_builtin.h"
#include "assetdb/net/net_transport.h"
#include "platform/folders.h"
#include "scripthost/korvel_base_spec.h"
#include "templates/dod_data_manager.h"
#include "templates/dod_error_handler.h"
#include "zel/font_cache.h"
#include "zel/log.h"
#include "zel/os.h"
#include "zel/pstring.h"
#include "zel/rand.h"
#include "zel/render_kernel.h"
#include "zel/resource_system.h"

namespace {

constexpr const char* renderRetryMessage = "Unable to load render kernel. Retrying with -NullRender.";

struct StartupOptions {
    bool noRender = false;
    bool logToStdout = false;
    std::uint8_t clientFlag = 1;
};

void WriteError(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

// Every entry, entry 0 included, compared lower-cased. The words stay in the
// table: the dispatcher sees them as ordinary arguments. "-nostartkaddaemon"
// is accepted and changes nothing: scripts written for other options pass it.
StartupOptions ScanOptionWords(int argumentCount, char** argumentTable)
{
    StartupOptions options;
    for (int i = 0; i < argumentCount; ++i) {
        Zel::PString word = Zel::PString(argumentTable[i]).ToLower();
        if (word.View() == "norender")
            options.noRender = true;
        else if (word.View() == "-zellog")
            options.logToStdout = true;
        else if (word.View() == "-nokadclient")
            options.clientFlag = 0;
    }
    return options;
}

std::string EngineOptionString(const StartupOptions& options)
{
    std::string text = options.noRender ? "-NullRender " : "-render=OpenGL -hidewindow ";
    // Without -zellog the engine's lines go nowhere: no log file named is
    // no output, as writing them to /dev/null was, without opening it.
    if (options.logToStdout)
        text += "-LogStdOut ";
    return text;
}

// One retry with the null renderer, for both the OS and the render kernel: a
// machine without a usable display still runs every command.
template <class Step>
bool RunWithNullRenderRetry(Zel::OS& os, Step step)
{
    if (step())
        return true;
    WriteError(renderRetryMessage);
    os.GetOptions().ProcessRaw("-NullRender");
    return step();
}

bool StartEngine(AppContext& context, const StartupOptions& options)
{
    std::string optionString = EngineOptionString(options);
    context.os = new Zel::OS("KorvelUtil", optionString.c_str());
    context.resourceSystem = new Zel::ResourceSystem();
    context.renderKernel = new Zel::RenderKernel(nullptr, 8.0f);
    GlobalResourceSystem.store(context.resourceSystem);
    GlobalRenderKernel.store(context.renderKernel);
    // Text drawing's fonts make their atlas textures through it.
    Zel::FontCache::SetRenderKernel(context.renderKernel);

    Zel::OS& os = *context.os;
    if (!RunWithNullRenderRetry(os, [&] { return os.Init(); })) {
        WriteError("- Zel OS initialisation failed.");
        return false;
    }
    Zel::Log::Init(os.GetOptions());
    context.resourceSystem->Init(os.GetOptions());
    if (!RunWithNullRenderRetry(os, [&] { return context.renderKernel->Init(&os, 0); })) {
        WriteError("- Unable to initialize render system");
        return false;
    }
    // The program never gives the wait screen a render target, so a long wait
    // for the data lock only counts its shows; the hook keeps that count true.
    GlobalDataLock::Instance().SetWaitScreenHook(BlockingScreenDataLockStep);
    return true;
}

// Saves the caller's folder and makes the program's folder current, so that
// relative paths (the batch file's too) resolve against it. When the
// caller's folder cannot be read, StartDirectory stays empty and the
// commands that go back to it fail in their usual way.
void EnterProgramFolder(const Zel::File::Path& programFolder)
{
    std::string callerFolder;
    std::size_t length = 0;
    if (Platform::GetCurrentFolder(callerFolder) && callerFolder.size() < StartDirectorySize)
        length = callerFolder.copy(StartDirectory, callerFolder.size());
    StartDirectory[length] = '\0';
    Platform::SetCurrentFolder(programFolder.c_str());
}

void LoadInterfaceText(std::string language, const StartupOptions& options)
{
    if (language.empty())
        language = "US";
    InterfaceTextDB::ChooseLanguage(language.c_str());
    // Read once, in the language just chosen, by the first lookup: whatever
    // an earlier lookup loaded is dropped. Most commands look nothing up.
    InterfaceTextDB::MarkNotLoaded();
    // With -zellog the line that the compiled form is missing belongs here,
    // before the command's own; otherwise nothing shows it, and the first
    // lookup's load finds the same file.
    if (options.logToStdout)
        InterfaceTextDB::PrepareFirstLoad();
    SetResultsLogTextLookup([](const char* tag) { return std::string(GetInterfaceText(tag).c_str()); });
}

// The interface language is the start-up's first question to the daemon: it
// goes out with the greeting, as soon as the database's path is known, and
// the daemon answers it while start-up goes on; Finish gives the answer.
KADClientOptions DaemonClientOptions(std::uint8_t clientFlag)
{
    KADClientOptions options;
    options.progressCallback = nullptr;
    options.optionByte0 = 1;
    options.optionByte1 = 1;
    options.optionByte2 = 0;
    options.mayStartDaemon = 0;
    options.clientFlag = clientFlag;
    return options;
}

// Fixes the installation paths and asks the language question. The random
// generator is seeded first: a folder without unnamed files is checked with
// a file of a random name.
void AskLanguageAtStart(const Zel::File::Path& programFolder, const StartupOptions& options,
                        std::optional<KADClient::SettingAtStart>& question)
{
    Zel::Rand::Randomise();
    NetTransport::Startup();
    Zel::File::Path installRoot = programFolder;
    installRoot.PrevDir();
    InitInstallPaths(installRoot);
    // A daemon found running has the greeting from here on; one that must
    // be started is started by Finish, after the user folders are made.
    // Whether it started is tested at the end, through IsStarted.
    question.emplace(DaemonClientOptions(options.clientFlag), Zel::PString("internet"), Zel::PString("language"));
}

// From an installation this deep the daemon can never open its index, and
// every try to start it would end in the same silence: the user is told why
// before anything is launched.
bool IndexPathFits(const Zel::File::Path& programFolder)
{
    std::string folder = programFolder.c_str();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string root = Platform::ParentFolder(folder);
    if (root == "/")
        root.clear();
    const std::string index = root + "/UserData/" + KADProtocol::DatabaseFolderName + "/" + KADProtocol::IndexFileName;
    if (index.size() <= KADProtocol::MaxIndexPathBytes)
        return true;
    std::fprintf(stderr,
                 "- The installation folder is too deep for the asset database: its index %s would have %zu bytes, "
                 "and the database opens no index path over %zu bytes. Install in a shorter folder.\n",
                 index.c_str(), index.size(), KADProtocol::MaxIndexPathBytes);
    return false;
}

}  // namespace

// main has read the program's path already; start-up reads it again, so that
// it depends on nothing main kept, and fails without a message when it cannot.
std::uint8_t InitApplication(AppContext& context, const Zel::File::Path& /*programPath*/, int argumentCount,
                             char** argumentTable)
{
    DODLib::ErrorHandler::Initialise();

    Zel::File::Path programFolder;
    if (!GetModuleFolder(programFolder))
        return 255;
    programFolder.Normalize();
    programFolder.DelName();
    EnterProgramFolder(programFolder);

    Zel::File::Path dataFolder = programFolder;
    dataFolder.AddPath("DODData/");
    dataFolder.ReplaceForwardSlashes();
    if (!DODLib::DataManager::Initialise(dataFolder.c_str())) {
        WriteError("- DODLib initialisation failed.");
        return 255;
    }

    StartupOptions options = ScanOptionWords(argumentCount, argumentTable);
    if (!IndexPathFits(programFolder))
        return 255;
    // With -zellog the engine starts first, as its log then shows the lines
    // of the steps after it in the order they run. Otherwise nothing shows
    // them, and the language question goes out first: the engine starts
    // while the daemon answers.
    std::optional<KADClient::SettingAtStart> languageQuestion;
    if (!options.logToStdout)
        AskLanguageAtStart(programFolder, options, languageQuestion);
    if (!StartEngine(context, options))
        return 255;

    DODLib::DataManager::InstanceUnread()->InitialiseRenderContext(context);
    // With -zellog the registration's lines belong here, before the
    // command's own; otherwise nothing shows it, and it waits for the first
    // mesh check.
    if (options.logToStdout)
        DODLib::DataManager::RegisterKorvelBumpVertexType();
    else
        DODLib::DataManager::RegisterKorvelBumpVertexTypeAtFirstUse();
    if (options.logToStdout)
        AskLanguageAtStart(programFolder, options, languageQuestion);
    CreateUserFolders();
    OpenBuiltinResourceDatabases();
    RegisterKorvelBaseSpec();

    std::string language = languageQuestion->Finish().c_str();
    SetMainThreadId();

    LoadInterfaceText(language, options);
    AcquireImagePluginType();
    StartupCompleteMarker.store(new std::uint8_t(0));
    if (KADClient::IsStarted())
        return 0;
    // Never "- Init failed" alone: each way start-up can fail to reach the
    // daemon says why, when it knows.
    bool told = false;
    if (const std::string failure = KADClient::DiscoveryFailure(); !failure.empty()) {
        WriteError(("- " + failure).c_str());
        told = true;
    }
    if (int32_t daemon = KADClient::DaemonNotAnswering(); daemon != 0) {
        std::fprintf(stderr, "- The asset database daemon (process %d) is not answering.\n", static_cast<int>(daemon));
        told = true;
    }
    if (int32_t port = KADClient::ForeignListener(); port != 0) {
        std::fprintf(stderr,
                     "- The asset database daemon's port %d is held by another user's program; nothing was sent "
                     "to it.\n",
                     static_cast<int>(port));
        told = true;
    }
    if (const std::string ended = KADClient::LaunchedDaemonEnded(); !ended.empty()) {
        WriteError(("- " + ended).c_str());
        told = true;
    }
    if (!told)
        WriteError("- The asset database daemon could not be started or reached; UserData/assets.tdx/kaddaemon.log "
                   "tells more.");
    return 255;
}
