// The template tests' fixture.
#include "template_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assetdb/resource_database.h"
#include "foundation/base/install_paths.h"
#include "interfacetext/interface_text_db.h"
#include "mesh/lm_writer.h"
#include "soup/text_soup.h"
#include "results/results_log.h"
#include "templates/dod_messages.h"
#include "templates/validate_asset_task.h"

namespace TemplateTests {

// Prints a finding as {severity, "text"}, so PrintToString and failed EXPECT_EQ messages show
// findings readably.
std::ostream& operator<<(std::ostream& out, const Finding& finding)
{
    return out << "{" << finding.severity << ", \"" << finding.text << "\"}";
}

void TemplateTest::SetUp()
{
    ASSERT_FALSE(base_.empty());
    root_ = base_ + "/install";
    // mkdir fails if the folder already exists, so each test needs its own base_, which place_
    // supplies.
    ASSERT_EQ(mkdir(root_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0700), 0);
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_.c_str())));
    // Databases stay open after their last use, mounted on the root they
    // were opened under: an earlier test's root must not serve this one.
    PurgeResourceDatabases();
    CreateUserFolders();
    // The trailing slash lets UseTemplateFiles append a file name directly.
    dataFolder_ = root_ + "/bin/DODData/";
    const std::string copy = "cp -r '" KORVEL_SOURCE_DIR "/data/DODData' '" + root_ + "/bin/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    InterfaceTextDB::SetDataFolder(KORVEL_SOURCE_DIR "/data");
    InterfaceTextDB::MarkNotLoaded();
    // The collector starts before the data manager. TearDown shuts them down in the reverse order,
    // after dropping the container.
    DODLib::ErrorHandler::Initialise();
    RestartDataManager();
}

void TemplateTest::TearDown()
{
    container_.reset();
    DODLib::DataManager::Shutdown();
    DODLib::ErrorHandler::Shutdown();
    std::error_code error;
    // The error_code form turns a failed removal into a test failure instead of an exception
    // escaping TearDown.
    std::filesystem::remove_all(base_, error);
    ASSERT_FALSE(error) << error.message();
}

void TemplateTest::RestartDataManager()
{
    container_.reset();
    DODLib::DataManager::Shutdown();
    DODLib::DataManager::Initialise(dataFolder_.c_str());
    // meshContext_ points at meshKernel_, and both are fixture members, so the pointer stays valid
    // for the whole test.
    meshContext_.renderKernel = &meshKernel_;
    DODLib::DataManager::Instance()->InitialiseRenderContext(meshContext_);
}

std::string TemplateTest::QuadMesh(const std::vector<std::string>& textures,
                                   const std::vector<std::string>& attachments)
{
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    // Every texture goes into chunk 0's material with the same two fixed values. The attachment
    // block is written only when names are given.
    for (const std::string& texture : textures)
        file.chunks[0].material.textures.push_back({0, texture, 1.0f});
    file.writeAttachments = !attachments.empty();
    for (const std::string& name : attachments)
        file.attachments.push_back({name});
    return KorvelTest::WriteIm(file);
}

std::string TemplateTest::LodMesh(int levels, int facesPerLevel)
{
    KorvelTest::LmFile file;
    for (int level = 0; level < levels; ++level) {
        KorvelTest::LmLevel quads = KorvelTest::QuadLevel(static_cast<float>(level) * 50.0f);
        KorvelTest::ImGeometry& geometry = quads.chunks[0].geometry;
        // Each pass adds one more quad's six indices, that is two faces. The resize then trims to
        // exactly facesPerLevel faces: with a two-face quad and facesPerLevel 5, the loop runs for
        // face 2 and 4, giving 18 indices, trimmed to 15.
        for (int face = 2; face < facesPerLevel; face += 2)
            geometry.indices.insert(geometry.indices.end(), {0, 1, 2, 0, 2, 3});
        quads.chunks[0].geometry.indices.resize(static_cast<size_t>(facesPerLevel) * 3);
        file.levels.push_back(quads);
    }
    return KorvelTest::WriteLm(file);
}

void TemplateTest::UseTemplateFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    // Shut down first: shutdown writes the personal details into the folder.
    container_.reset();
    DODLib::DataManager::Shutdown();
    // Removing and recreating the folder leaves only the given files. Any personal details that
    // shutdown wrote into it are removed too.
    const std::string command = "rm -rf '" + dataFolder_ + "' && mkdir -p '" + dataFolder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Names are appended to dataFolder_ as they are, and WriteFile creates no folders, so a name
    // with a subfolder needs that folder to exist.
    for (const auto& [name, text] : files)
        WriteFile(dataFolder_ + name, text);
    RestartDataManager();
}

void TemplateTest::WriteFile(const std::string& path, const std::string& content)
{
    // Binary mode writes "\r\n" and other bytes exactly as given. If the file cannot be opened,
    // nothing is written and nothing reports it.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string TemplateTest::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    // A file that cannot be opened yields an empty string.
    content << in.rdbuf();
    return content.str();
}

SoupHandle TemplateTest::ParseSoup(const std::string& text)
{
    SoupHandle soup;
    ReadTextSoup(soup, text.data(), text.size(), true);
    return soup;
}

std::string TemplateTest::SoupText(const std::string& compact)
{
    std::string out;
    std::string pending;
    bool quoted = false;
    // Trims spaces, tabs and newlines and emits the rest as one CRLF line; blank pieces emit
    // nothing.
    auto flush = [&]() {
        const size_t first = pending.find_first_not_of(" \t\n");
        if (first != std::string::npos) {
            const size_t last = pending.find_last_not_of(" \t\n");
            out += pending.substr(first, last - first + 1) + "\r\n";
        }
        pending.clear();
    };
    for (char c : compact) {
        // Quotes toggle the state and are still kept in the text, so braces, ';' and newlines
        // inside quotes stay part of the line. For example, "a{b 1;c \"x\"}" gives a, {, b 1, c
        // "x", } each followed by \r\n.
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == '{' || c == '}')) {
            flush();
            out += std::string(1, c) + "\r\n";
        } else if (!quoted && (c == ';' || c == '\n')) {
            flush();
        } else {
            pending += c;
        }
    }
    flush();
    return out;
}

std::string TemplateTest::MakeAsset(const std::string& name, const std::string& config)
{
    // The folder lies under UserData/editing, which CheckAsset names as "editing" when it sets the
    // asset. The path is returned without a trailing slash, so callers add "/file".
    const std::string folder = root_ + "/UserData/editing/" + name;
    const std::string command = "mkdir -p '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    WriteFile(folder + "/config.txt", config);
    return folder;
}

std::vector<TemplateTests::Finding> TemplateTest::CheckAsset(const std::string& name)
{
    // The validation task's own template phases, so that what one check
    // leaves behind reaches the next as it would in a command host.
    DODLib::DataManager::Instance()->SetQuickCheck(false);
    DODLib::DataManager::Instance()->SetOutsideEditing(false);
    ResultsLog log;
    // A new container for every check, dropped afterwards, so no container outlives the check that
    // built it.
    container_ = std::make_unique<DODLib::Container>();
    DODLib::DataManager::Instance()->SetAsset(Zel::PString("editing"), Zel::File::Path((name + "/").c_str()));
    const Zel::File::Path config((name + "/config.txt").c_str());
    ValidateAssetTask::RunTemplateChecks(config, container_.get(), Zel::PString("editing"), log);
    container_.reset();
    std::vector<Finding> found;
    for (const ResultsLogEntry& line : log.Lines())
        found.push_back(Finding{line.kind, line.text.c_str()});
    return found;
}

bool TemplateTest::ReadConfig(const std::string& config)
{
    // Templates load first and the collector is cleared after, so Findings reports only what this
    // Validate recorded.
    DODLib::DataManager::Instance()->LoadTemplates();
    DODLib::ErrorHandler::Instance()->Clear();
    container_ = std::make_unique<DODLib::Container>();
    return container_->Validate(ParseSoup(config));
}

std::vector<Finding> TemplateTest::Findings() const
{
    std::vector<Finding> found;
    // Reads the collector's records, which ReadConfig fills; CheckAsset returns the results log's
    // lines instead.
    for (const DODLib::ErrorRecord& record : DODLib::ErrorHandler::Instance()->GetRecords())
        found.push_back(Finding{record.severity, record.text.c_str()});
    return found;
}

std::vector<std::string> TemplateTest::TextsOf(int severity) const
{
    std::vector<std::string> texts;
    // Keeps the collector's order, dropping findings of any other severity.
    for (const Finding& finding : Findings()) {
        if (finding.severity == severity)
            texts.push_back(finding.text);
    }
    return texts;
}

std::string TemplateTest::Text(const char* key)
{
    // The message format for a key, as the tests compare it with logged text.
    return DODLib::FindingFormat(key).c_str();
}

}  // namespace TemplateTests
