// Engine log: clients, and the one output chosen at Init (stdout, a file, or nowhere).
#include "zel/log.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/file_io.h"
#include "zel/named_registry.h"
#include "zel/options.h"
#include "zel/string.h"

namespace Zel {
namespace {

std::mutex g_outputLock;
FILE* g_output = nullptr;
// The log file, written line by line to its descriptor: every line is
// flushed anyway, so a stdio stream on it would only allocate a buffer.
int g_fileDescriptor = -1;

void CloseOutputLocked()
{
    if (g_fileDescriptor >= 0)
        close(g_fileDescriptor);
    g_fileDescriptor = -1;
    g_output = nullptr;
}

}  // namespace

LogClient::LogClient(const char* name) : name_(name ? name : "") {}

void LogClient::OutputString(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    OutputStringV(level, format, arguments);
    va_end(arguments);
}

void LogClient::OutputStringV(int level, const char* format, va_list arguments)
{
    level_ = level;
    AnsiString line;
    line.Add(format, arguments);
    if (line.IsEmpty() || line[line.Size() - 1] != '\n')
        line.Add('\n');
    Log::Write(line.c_str(), line.Size());
}

LogClient* Log::GetClient(const char* name)
{
    return GetNamedInstance<LogClient>(name);
}

bool Log::Init(const Options& options)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    CloseOutputLocked();
    if (options.Has("LogStdOut")) {
        g_output = stdout;
        return true;
    }
    const char* path = options.Get("LogFile", nullptr);
    if (!path || !*path)
        return true;
    // Never writable by others, whatever the umask.
    g_fileDescriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return g_fileDescriptor >= 0;
}

void Log::Shutdown()
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    CloseOutputLocked();
}

void Log::Write(const char* text, size_t length)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (!text)
        return;
    // A log file is read by people while the program runs: each line goes
    // out whole at once. stdout keeps its own (line) buffering so its order
    // with other output holds.
    if (g_fileDescriptor >= 0)
        Platform::WriteAll(g_fileDescriptor, text, length);
    else if (g_output)
        fwrite(text, 1, length, g_output);
}

bool Log::IsWritingToStdout()
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    return g_output == stdout;
}

void Log::SetOutput(FILE* output)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    CloseOutputLocked();
    g_output = output;
}

}  // namespace Zel
