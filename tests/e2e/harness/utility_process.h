// A KorvelUtil process left running while a test looks at it, its output in a file the test reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/harness/e2e_harness.h"
#include "support/hold_gate.h"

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

// A plain command (`KorvelUtil testgate`, test builds only) that stands at
// its gate, its start-up done, until the test lets it go on.
class GatedCommand {
public:
    // Returns once the command stands at the gate (or ended, or did not get
    // there within a minute).
    explicit GatedCommand(const Installation& installation);
    GatedCommand(const GatedCommand&) = delete;
    GatedCommand& operator=(const GatedCommand&) = delete;

    // False when the command never reached its gate.
    bool Arrived() const { return arrived_; }
    UtilityProcess& Process() { return *process_; }
    // Lets the command go on to its end; false when it was not held.
    bool Release();

private:
    KorvelTest::HoldGate gate_;
    std::unique_ptr<UtilityProcess> process_;
    bool arrived_ = false;
};

}  // namespace E2E
