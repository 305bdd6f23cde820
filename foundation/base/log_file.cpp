// LogFile: lazy opening under a fresh name, suppression of repeated lines, flushing and the process's log file.
#include "foundation/base/log_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/base/code_page.h"
#include "foundation/base/console_output.h"
#include "platform/file_io.h"

namespace {

constexpr int CreateAttempts = 5;
// Room for a time stamp and "[4294967295 lines suppressed]\r\n".
constexpr std::size_t SuppressedLineCapacity = 128;
// A crash line and its CR LF within this go out in one write, so that it
// stays whole beside other writers.
constexpr std::size_t CrashLineCapacity = 2048;

std::unique_ptr<LogFile> processLogFile;
std::atomic<LogFile*> processLogFilePointer{nullptr};

// Creates the file only when nothing has that name yet (O_EXCL makes the
// test and the creation one step, so two writers never share a log).
bool CreateFresh(const std::u16string& path)
{
    std::string native;
    if (!Utf16ToCodePage(path, CP_UTF8, native))
        return false;
    int descriptor = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    bool written = write(descriptor, "\r\n", 2) == 2;
    close(descriptor);
    return written;
}

void WriteConsoleLineToLog(const std::string& line)
{
    if (LogFile* file = processLogFilePointer.load()) {
        std::string withEnd = line + "\r\n";
        file->Write(withEnd.data(), withEnd.size());
    }
}

void WriteCrashLineToLog(std::string_view line)
{
    if (LogFile* file = processLogFilePointer.load())
        file->WriteCrashLine(line);
}

}  // namespace

LogFile::LogFile(std::u16string subFolder, std::u16string fileName, SecondsClock& clock, std::string repeatText)
    : clock_(clock),
      repeatText_(std::move(repeatText)),
      subFolder_(std::move(subFolder)),
      fileName_(std::move(fileName))
{}

LogFile::~LogFile()
{
    Close();
}

bool LogFile::OpenFile()
{
    if (file_ != nullptr)
        return true;
    if (opening_)
        return false;
    opening_ = true;
    if (filePath_.empty()) {
        for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
            std::u16string path;
            if (!MakeFilePath(subFolder_.c_str(), fileName_, path))
                continue;
            filePath_ = path;
            if (CreateFresh(path))
                break;
        }
    }
    if (!filePath_.empty()) {
        auto file = std::make_unique<VrexDataBufferFile>(VrexDataBufferFile::WriteAppendable, filePath_);
        if (file->IsOpen() && file->Seek(file->GetSize()) == VrexOk) {
            file_ = std::move(file);
            PrepareCrashDescriptor();
        }
    }
    opening_ = false;
    return file_ != nullptr;
}

void LogFile::PrepareCrashDescriptor()
{
    int descriptor = fcntl(file_->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return;
    // The duplicate shares the file's offset and flags. With O_APPEND every
    // write lands at the end, whoever makes it: a crash line written past the
    // runtime's buffer is not overwritten when that buffer goes out after it.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_APPEND) != 0) {
        close(descriptor);
        return;
    }
    crashDescriptor_.store(descriptor);
}

void LogFile::ReleaseCrashDescriptor()
{
    int descriptor = crashDescriptor_.exchange(-1);
    if (descriptor < 0)
        return;
    // A crash entry that took the number before it was withdrawn finishes
    // first; it never waits for anything, so neither does this for long.
    while (crashWriters_.load() != 0)
        std::this_thread::yield();
    close(descriptor);
}

std::size_t LogFile::FormatSuppressedLine(char* out, std::size_t capacity)
{
    std::size_t used = 0;
    const LogFileSettings& settings = GetLogFileSettings();
    if (settings.highResolutionTimeStamp)
        used = FormatLogTimeStamp(out, capacity, settings.baseDate, clock_.Now() - settings.startTime);
    int written =
        std::snprintf(out + used, capacity - used, "[%u lines suppressed]\r\n", static_cast<unsigned>(suppressed_));
    suppressed_ = 0;
    if (written > 0)
        used += std::min(static_cast<std::size_t>(written), capacity - used - 1);
    return used;
}

void LogFile::WriteSuppressedLine()
{
    char line[SuppressedLineCapacity];
    std::size_t length = FormatSuppressedLine(line, sizeof line);
    file_->Write(line, length);
}

void LogFile::Write(const void* data, std::size_t length)
{
    // The console lock first, as the console writer takes it before it calls
    // in: opening may log a folder failure through the console, and the
    // other order would let two threads each hold one lock and wait for the other.
    std::lock_guard<std::recursive_timed_mutex> console(ConsoleOutputLock());
    OS::MutexLock hold(lock_);
    if (!enabled_ || !OpenFile())
        return;
    std::string_view text(static_cast<const char*>(data), length);
    if (text == repeatText_ && !flushEachLine_.load()) {
        ++suppressed_;
        return;
    }
    if (suppressed_ > 0)
        WriteSuppressedLine();
    file_->Write(data, length);
    // Assigned in place: the buffer is reused, no allocation per line.
    repeatText_.assign(text);
    if (flushEachLine_.load())
        file_->Flush();
}

void LogFile::OpenNow()
{
    // The locks in the order Write takes them.
    std::lock_guard<std::recursive_timed_mutex> console(ConsoleOutputLock());
    OS::MutexLock hold(lock_);
    if (enabled_)
        OpenFile();
}

// Runs inside the fault handler. Nothing here may wait: another thread may
// hold the lock for ever (it may have died with it), and this thread may
// have faulted inside Write and hold it itself. The line is written either
// way, through the duplicate descriptor. Only when nobody held the lock is
// the file's state whole, and only then is what its runtime buffer still
// holds sent out first, so that the log keeps its order; otherwise those
// buffered lines may follow the report, or be lost with the process, which
// is better than a report that never comes.
void LogFile::WriteCrashLine(std::string_view line)
{
    if (!enabled_.load())
        return;
    flushEachLine_.store(true);
    crashWriters_.fetch_add(1);
    int descriptor = crashDescriptor_.load();
    if (descriptor >= 0) {
        bool idle = lock_.TryLockFree();
        if (idle)
            WritePendingBeforeCrashLine(descriptor);
        char text[CrashLineCapacity];
        if (line.size() + 2 <= sizeof text) {
            std::memcpy(text, line.data(), line.size());
            std::memcpy(text + line.size(), "\r\n", 2);
            Platform::WriteAll(descriptor, text, line.size() + 2);
        } else {
            Platform::WriteAll(descriptor, line.data(), line.size());
            Platform::WriteAll(descriptor, "\r\n", 2);
        }
        if (idle)
            lock_.Unlock();
    }
    crashWriters_.fetch_sub(1);
}

// Under the lock, taken when nobody held it. fflush is not async-signal-safe
// in general; here no writer is inside the FILE, whose buffer was allocated
// by earlier lines, so it comes down to write(2) of memory already there.
void LogFile::WritePendingBeforeCrashLine(int descriptor)
{
    file_->FlushWithoutWaiting();
    if (suppressed_ > 0) {
        char text[SuppressedLineCapacity];
        std::size_t length = FormatSuppressedLine(text, sizeof text);
        Platform::WriteAll(descriptor, text, length);
    }
    // The report ends any run of repeated lines; clearing frees nothing.
    repeatText_.clear();
}

void LogFile::SetFlushEachLine(bool on)
{
    OS::MutexLock hold(lock_);
    flushEachLine_ = on;
    if (file_ != nullptr)
        file_->Flush();
}

void LogFile::Close()
{
    OS::MutexLock hold(lock_);
    if (file_ != nullptr && suppressed_ > 0)
        WriteSuppressedLine();
    suppressed_ = 0;
    ReleaseCrashDescriptor();
    file_.reset();
}

void LogFile::SetEnabled(bool on)
{
    OS::MutexLock hold(lock_);
    enabled_ = on;
}

std::u16string LogFile::FilePath()
{
    OS::MutexLock hold(lock_);
    return filePath_;
}

bool LogFile::IsOpen()
{
    OS::MutexLock hold(lock_);
    return file_ != nullptr;
}

LogFile* ProcessLogFile()
{
    return processLogFilePointer.load();
}

void SetProcessLogFile(std::unique_ptr<LogFile> file)
{
    // Under the console lock, so no line is half way into the old file.
    std::lock_guard<std::recursive_timed_mutex> hold(ConsoleOutputLock());
    processLogFilePointer.store(file.get());
    SetConsoleLogFileSink(file != nullptr ? WriteConsoleLineToLog : nullptr);
    SetConsoleLogFileCrashSink(file != nullptr ? WriteCrashLineToLog : nullptr);
    processLogFile = std::move(file);
}
