// The "Korvel" URL protocol: the command text, and its registration as the user's handler of korvel: links (a desktop entry and a mimeapps.list default).
#include "foundation/base/os_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_io.h"
#include "platform/folders.h"

namespace {

// The command lived in a 260-byte buffer.
constexpr size_t CommandBufferSize = 260;
// The placeholder the command hands the link to the program with, and the
// desktop entry's field code that does the same.
constexpr const char* CommandLinkArgument = " \"%1\"";
constexpr const char* DesktopLinkArgument = " %u";
constexpr const char* HandlerKey = "x-scheme-handler/korvel";
constexpr const char* DesktopFileName = "korvel-url-protocol.desktop";
constexpr const char* DefaultsSection = "[Default Applications]";

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path (a
// relative value counts as unset under the XDG rules), else the default below home.
std::string XdgFolder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + belowHome;
}

// The desktop entry's Exec value of the command: inside the quoted program
// path the characters the entry's quoting rules reserve are escaped, "%"
// is doubled, the link placeholder becomes the field code, and then every
// backslash is doubled for the entry's string rules. Empty for a path that
// no entry can hold (a line break).
std::string DesktopExecValue(const std::string& command)
{
    std::string program = command;
    size_t placeholder = program.rfind(CommandLinkArgument);
    if (placeholder != std::string::npos && placeholder + std::strlen(CommandLinkArgument) == program.size())
        program.resize(placeholder);
    std::string quoted;
    for (size_t i = 0; i < program.size(); ++i) {
        char c = program[i];
        bool edge = (i == 0 || i + 1 == program.size()) && c == '"';
        if (c == '\n' || c == '\r')
            return {};
        if (!edge && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c == '%' ? "%%" : std::string(1, c);
    }
    std::string value;
    for (char c : quoted + DesktopLinkArgument)
        value += c == '\\' ? "\\\\" : std::string(1, c);
    return value;
}

bool ReadText(const std::string& path, std::string& text)
{
    text.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno == ENOENT;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
}

// Replaces the file as one step: the new text goes to a fresh file beside
// it, is flushed and renamed over the old one, so a crash leaves the old
// file or the new, never a part of either.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    std::string folder = Platform::ParentFolder(path);
    if (!Platform::MakeFolders(folder))
        return false;
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool written = fchmod(descriptor, 0644) == 0 && Platform::WriteAll(descriptor, text.data(), text.size()) &&
                   fsync(descriptor) == 0;
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The new file is in place: a folder that will not flush leaves it as
    // durable as the disk makes it, and the registration is done.
    Platform::SyncFolder(folder);
    return true;
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool IsSectionHeader(const std::string& line)
{
    std::string trimmed = Trimmed(line);
    return !trimmed.empty() && trimmed[0] == '[';
}

bool IsHandlerLine(const std::string& line)
{
    return Trimmed(line.substr(0, line.find('='))) == HandlerKey;
}

// The list with our handler as the default of the scheme: an existing
// default of it in the defaults section is replaced, else one is added at
// the top of that section (made at the end when missing). Every other line
// stays as it was.
std::string WithDefaultHandler(const std::string& list)
{
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string entry = std::string(HandlerKey) + "=" + DesktopFileName;
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return Trimmed(line) == DefaultsSection; });
    if (header == lines.end()) {
        lines.push_back(DefaultsSection);
        lines.push_back(entry);
    } else {
        auto end = std::find_if(header + 1, lines.end(), IsSectionHeader);
        auto existing = std::find_if(header + 1, end, IsHandlerLine);
        if (existing != end)
            *existing = entry;
        else
            lines.insert(header + 1, entry);
    }
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

}  // namespace

std::string BuildURLProtocolCommand(const char* programPath)
{
    std::string path = programPath ? programPath : "";
    std::string command = (!path.empty() && path[0] == '"') ? path : "\"" + path + "\"";
    command += CommandLinkArgument;
    if (command.size() >= CommandBufferSize)
        command.resize(CommandBufferSize - 1);
    return command;
}

bool RegisterURLProtocol(const char* programPath)
{
    std::string exec = DesktopExecValue(BuildURLProtocolCommand(programPath));
    std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (exec.empty() || data.empty() || config.empty())
        return false;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=URL: Korvel Protocol\n"
                        "Exec=" +
                        exec +
                        "\n"
                        "NoDisplay=true\n"
                        "MimeType=" +
                        HandlerKey + ";\n";
    if (!ReplaceFile(data + "/applications/" + DesktopFileName, entry))
        return false;
    std::string list;
    std::string listPath = config + "/mimeapps.list";
    return ReadText(listPath, list) && ReplaceFile(listPath, WithDefaultHandler(list));
}
