// A KorvelUtil process left running while a test looks at it, its output in a file the test reads.
#include "e2e/harness/utility_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace E2E {

// All pointer tables point into local strings built before the fork, and `words` is taken by value
// so its buffers are owned here. The child sends stdout and stderr to one truncated file. It exits
// 120 when its set-up fails and 121 when the exec fails.
UtilityProcess::UtilityProcess(const Installation& installation, const std::string& outputPath,
                               std::vector<std::string> words, std::vector<std::string> environment)
    : outputPath_(outputPath)
{
    std::string program = installation.UtilityPath();
    std::string folder = installation.PathOf("bin");
    // Made before the fork: the child must not allocate (another thread
    // may hold the allocator's lock).
    std::vector<char*> argv{program.data()};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> merged = MergedEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& entry : merged)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = fork();
    // The parent returns here. On a failed fork pid_ stays -1, and only the child (pid 0) goes on.
    if (pid_ != 0)
        return;
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nothing = open("/dev/null", O_RDONLY);
    if (output < 0 || nothing < 0 || chdir(folder.c_str()) != 0)
        _exit(120);
    dup2(nothing, 0);
    dup2(output, 1);
    dup2(output, 2);
    // No setpgid here, so the child stays in the test's process group.
    ResetSignalsForChild();
    execve(program.c_str(), argv.data(), envp.data());
    _exit(121);
}

UtilityProcess::~UtilityProcess()
{
    // ended_ is set once WaitForEnd has reaped the process; after that, the pid may belong to
    // another process.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string UtilityProcess::Output() const
{
    std::ifstream input(outputPath_);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

bool UtilityProcess::WaitForOutput(const std::string& text, int milliseconds) const
{
    // `waited` counts 20 ms sleeps, not elapsed time, so a slow read of the file makes the real
    // wait longer.
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (Output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool UtilityProcess::WaitForEnd(int& status, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

GatedCommand::GatedCommand(const Installation& installation) : gate_(installation.PathOf("gate"))
{
    process_ = std::make_unique<UtilityProcess>(installation, installation.PathOf("output.txt"),
                                                std::vector<std::string>{"testgate", gate_.Path()});
    int status = 0;
    // With a failed fork (pid -1) the wait is skipped and arrived_ stays false. The predicate
    // checks for the process's end in 20 ms slices.
    arrived_ = process_->Pid() > 0 && gate_.WaitForArrival([&] { return process_->WaitForEnd(status, 20); });
}

bool GatedCommand::Release()
{
    // The gate is opened even when the command never arrived.
    gate_.Open();
    return arrived_;
}

}  // namespace E2E
