// A KorvelUtil process left running while a test looks at it, its output in a file the test reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/e2e_harness.h"

namespace E2E {

// A running `KorvelUtil <words>` (by default the command host with its
// diagnostic lines) in the installation's bin/, killed with the object
// unless it ended before.
class UtilityProcess {
public:
    // `environment` holds "NAME=value" entries added to the inherited ones.
    UtilityProcess(const Installation& installation, const std::string& outputPath,
                   std::vector<std::string> words = {"kadcommandhost", "-zellog"},
                   std::vector<std::string> environment = {});
    ~UtilityProcess();
    UtilityProcess(const UtilityProcess&) = delete;
    UtilityProcess& operator=(const UtilityProcess&) = delete;

    std::string Output() const;
    bool WaitForOutput(const std::string& text, int milliseconds = 30000) const;
    // The wait status once the process ended; false when it did not end in time.
    bool WaitForEnd(int& status, int milliseconds = 30000);
    int Pid() const { return pid_; }

private:
    std::string outputPath_;
    int pid_ = -1;
    bool ended_ = false;
};

// Opens a test gate's FIFO for writing once the process stands at it (the
// program opened it for reading): the descriptor, or -1 when the process
// ended first or did not get there within a minute. Writing a byte to it
// lets the program go on.
int OpenGateWhenReached(const std::string& fifoPath, UtilityProcess& process);

// A plain command (`KorvelUtil testgate`, test builds only) that stands at
// its gate, its start-up done, until the test lets it go on.
class GatedCommand {
public:
    // Returns once the command stands at the gate (or could not be started).
    explicit GatedCommand(const Installation& installation);
    ~GatedCommand();
    GatedCommand(const GatedCommand&) = delete;
    GatedCommand& operator=(const GatedCommand&) = delete;

    // False when the command never reached its gate.
    bool Arrived() const { return gate_ >= 0; }
    UtilityProcess& Process() { return *process_; }
    // Lets the command go on to its end.
    bool Release();

private:
    std::unique_ptr<UtilityProcess> process_;
    int gate_ = -1;
};

}  // namespace E2E
