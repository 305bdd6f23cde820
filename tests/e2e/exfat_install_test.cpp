// An installation on a disk that keeps no Unix modes (exFAT through FUSE): the daemon starts there and serves.
#include "e2e/harness/e2e_harness.h"

#include "support/temp_folder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

bool HasProgram(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A small exFAT image on a loop device, mounted through FUSE for the test's
// length. Needs root (a loop device) and the exFAT tools; Reason() says
// what was missing when it could not be mounted.
class ExfatDisk {
public:
    explicit ExfatDisk(const std::string& folder)
    {
        if (geteuid() != 0) {
            reason_ = "a loop device needs root";
            return;
        }
        for (const char* program : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (!HasProgram(program)) {
                reason_ = std::string(program) + " is not installed (Debian: exfatprogs, exfat-fuse)";
                return;
            }
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = "/dev/fuse cannot be used here";
            return;
        }
        image_ = folder + "/disk.img";
        mountPoint_ = folder + "/disk";
        std::filesystem::create_directories(mountPoint_);
        const std::string device = folder + "/device";
        if (std::system(("truncate -s 256M '" + image_ + "' && losetup -f --show '" + image_ + "' > '" + device + "'")
                            .c_str()) != 0) {
            reason_ = "no loop device could be set up";
            return;
        }
        std::ifstream(device) >> device_;
        if (device_.empty() || std::system(("mkfs.exfat '" + device_ + "' >/dev/null 2>&1").c_str()) != 0 ||
            std::system(("mount.exfat-fuse '" + device_ + "' '" + mountPoint_ + "' >/dev/null 2>&1").c_str()) != 0) {
            reason_ = "the exFAT disk could not be made or mounted";
            return;
        }
        mounted_ = true;
    }
    ~ExfatDisk()
    {
        // Lazily: a daemon still ending may hold files there.
        if (mounted_)
            umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!device_.empty())
            (void)std::system(("losetup -d '" + device_ + "' 2>/dev/null").c_str());
    }

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Folder() const { return mountPoint_; }

private:
    std::string image_;
    std::string mountPoint_;
    std::string device_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace

// chmod changes nothing there and every file shows the mount's mode: the
// daemon's files are used as they are, an asset installs, and the next
// command shows it.
TEST(ExfatInstallation, AnAssetInstallsAndShowsOnADiskThatKeepsNoModes)
{
    KorvelTest::TempFolder scratch("korvel-exfat");
    ExfatDisk disk(scratch.Root());
    if (!disk.Mounted())
        GTEST_SKIP() << "no exFAT disk: " << disk.Reason();
    {
        E2E::Installation installation(disk.Folder());
        installation.WriteFile("src/bench/config.txt",
                               "kuid <kuid:12345:777>\r\nkind \"scenery\"\r\nusername \"Exfat Bench\"\r\n");
        installation.WriteFile("src/bench/body.txt", "body");
        E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("src/bench")});
        const std::string log = installation.ReadFile("UserData/assets.tdx/kaddaemon.log");
        ASSERT_EQ(install.exitStatus, 0) << install.out << install.err << log;
        E2E::RunResult status = installation.Run({"status", "<kuid:12345:777>"});
        EXPECT_EQ(status.exitStatus, 0) << status.out << status.err;
        EXPECT_NE(status.out.find(" : Exfat Bench\n"), std::string::npos) << status.out;
        installation.StopDaemons();
    }
}
