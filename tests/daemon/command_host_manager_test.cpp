// The command-host manager against host connections made here: question out, answer matched, a host gone mid-question.
#include "daemon/command_host_manager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "results/results_log.h"
#include "assetdb/kad_command_host_question.h"
#include "assetdb/protocol/kad_protocol.h"
#include "daemon/daemon_connection.h"
#include "daemon/daemon_paths.h"
#include "support/temp_folder.h"

namespace {

// One end is the daemon's connection to the host; the test plays the host on the other.
struct FakeHost {
    std::shared_ptr<KADConnection> connection;
    int peer = -1;

    FakeHost()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        connection = std::make_shared<KADConnection>(ends[0]);
        peer = ends[1];
    }
    ~FakeHost()
    {
        if (connection)
            connection->Shutdown();
        if (peer >= 0)
            close(peer);
    }

    // The next count bytes the daemon sent, or fewer when the socket ended.
    KADBytes Receive(std::size_t count) const
    {
        KADBytes bytes(count);
        ssize_t got = recv(peer, bytes.data(), count, MSG_WAITALL);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
};

KADCommandHostQuestion ValidateQuestion()
{
    KADCommandHostQuestion question;
    question.commandId = static_cast<int32_t>(KADCommandHostCommand::Validate);
    question.assetName = Zel::PString("lamp-store");
    question.folder = Zel::String("/tmp/store/Lamp");
    return question;
}

KADBytes ExpectedNote(const KADCommandHostQuestion& question)
{
    TBuffer payload;
    WriteCommandHostQuestion(payload, question);
    return KADEncodeNote(static_cast<int32_t>(KADNoteType::HostQuestion), payload.Data(),
                         static_cast<std::size_t>(payload.DataLength()));
}

struct Outcome {
    bool answered = false;
    TBuffer answer;
    std::string error;
};

std::future<std::shared_ptr<Outcome>> AskInBackground(const KADCommandHostQuestion& question)
{
    return std::async(std::launch::async, [question] {
        auto outcome = std::make_shared<Outcome>();
        outcome->answered = KADCommandHostManager::Instance().Ask(question, outcome->answer, outcome->error);
        return outcome;
    });
}

TEST(CommandHostManager, QuestionGoesToTheRegisteredHostAndItsAnswerComesBack)
{
    FakeHost host;
    ASSERT_TRUE(host.connection);
    KADCommandHostManager::Instance().RegisterHost(host.connection);
    KADCommandHostManager::Instance().HostHeard(host.connection.get());
    KADCommandHostQuestion question = ValidateQuestion();
    auto asking = AskInBackground(question);
    KADBytes expected = ExpectedNote(question);
    ASSERT_EQ(host.Receive(expected.size()), expected);

    // An answer on another connection is not this question's answer.
    FakeHost stranger;
    TBuffer ignored;
    ignored.WriteInt32(99);
    KADCommandHostManager::Instance().TakeAnswer(stranger.connection.get(), ignored);

    ResultsLog lines;
    lines.AddMessage(ResultsLog::MessageKind::Error, "No validator is available in this build.");
    TBuffer answer;
    WriteCommandHostAnswer(answer, question.commandId, lines, 0, {});
    answer.Rewind();
    KADCommandHostManager::Instance().TakeAnswer(host.connection.get(), answer);

    std::shared_ptr<Outcome> outcome = asking.get();
    ASSERT_TRUE(outcome->answered) << outcome->error;
    ResultsLog read;
    int32_t valid = 1;
    std::vector<KUID> notInstalled;
    ASSERT_TRUE(ReadCommandHostAnswer(outcome->answer, question.commandId, read, valid, notInstalled));
    EXPECT_EQ(valid, 0);
    ASSERT_EQ(read.LineCount(), 1);
    EXPECT_STREQ(read.Lines()[0].text.c_str(), "No validator is available in this build.");

    // The host is idle again: the next question goes to it as well.
    auto next = AskInBackground(question);
    ASSERT_EQ(host.Receive(expected.size()), expected);
    KADCommandHostManager::Instance().TakeAnswer(host.connection.get(), answer);
    EXPECT_TRUE(next.get()->answered);
}

TEST(CommandHostManager, HostGoneMidQuestionFailsTheQuestionAndIsForgotten)
{
    KADCommandHostQuestion question = ValidateQuestion();
    KADBytes expected = ExpectedNote(question);
    auto first = std::make_unique<FakeHost>();
    KADCommandHostManager::Instance().RegisterHost(first->connection);
    KADCommandHostManager::Instance().HostHeard(first->connection.get());
    auto asking = AskInBackground(question);
    ASSERT_EQ(first->Receive(expected.size()), expected);
    // What the server does when the host's reader ends.
    first->connection->Shutdown();

    std::shared_ptr<Outcome> outcome = asking.get();
    EXPECT_FALSE(outcome->answered);
    EXPECT_EQ(outcome->error, "The command host ended before it answered.");
    // An answer arriving after the end is dropped, harmlessly.
    TBuffer late;
    KADCommandHostManager::Instance().TakeAnswer(first->connection.get(), late);

    FakeHost second;
    KADCommandHostManager::Instance().RegisterHost(second.connection);
    KADCommandHostManager::Instance().HostHeard(second.connection.get());
    auto again = AskInBackground(question);
    ASSERT_EQ(second.Receive(expected.size()), expected);
    TBuffer answer;
    WriteCommandHostAnswer(answer, question.commandId, ResultsLog(), 1, {});
    answer.Rewind();
    KADCommandHostManager::Instance().TakeAnswer(second.connection.get(), answer);
    EXPECT_TRUE(again.get()->answered);
}

// A host that registered and then hung is never given the question: it is
// waited for up to its silence limit, dropped (its connection shut), and
// the question goes to the next host that shows it is alive.
TEST(CommandHostManager, AHostThatNeverSentAKeepAliveGetsNoQuestion)
{
    KADCommandHostManager& manager = KADCommandHostManager::Instance();
    manager.SetSilence(std::chrono::milliseconds(600));
    KADCommandHostQuestion question = ValidateQuestion();
    KADBytes expected = ExpectedNote(question);
    FakeHost silent;
    manager.RegisterHost(silent.connection);
    auto asking = AskInBackground(question);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FakeHost alive;
    manager.RegisterHost(alive.connection);
    manager.HostHeard(alive.connection.get());
    ASSERT_EQ(alive.Receive(expected.size()), expected);
    TBuffer answer;
    WriteCommandHostAnswer(answer, question.commandId, ResultsLog(), 1, {});
    answer.Rewind();
    manager.TakeAnswer(alive.connection.get(), answer);
    EXPECT_TRUE(asking.get()->answered);

    // The silent one is gone after its limit: its connection is shut and it
    // got nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    manager.HostHeard(alive.connection.get());
    auto next = AskInBackground(question);
    ASSERT_EQ(alive.Receive(expected.size()), expected);
    manager.TakeAnswer(alive.connection.get(), answer);
    EXPECT_TRUE(next.get()->answered);
    EXPECT_FALSE(silent.connection->IsOpen());
    EXPECT_TRUE(silent.Receive(1).empty());
    manager.SetSilence(KADCommandHostLimits::Silence);
}

// Says a host is alive every 50 ms, as a host's keep-alive thread would,
// until it is destroyed.
class KeptAlive {
public:
    explicit KeptAlive(const FakeHost& host)
        : keeper([this, key = host.connection.get()] {
              while (!stop.load()) {
                  KADCommandHostManager::Instance().HostHeard(key);
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {}
    ~KeptAlive()
    {
        stop.store(true);
        keeper.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread keeper;
};

// A host whose keep-alives stop with a question outstanding, at once (stopped
// right after it was asked) or after a while, is stopped or hung: it is
// ended after its silence limit, not the question time, and the question
// goes once to another host. A second host that falls silent fails the
// question; no third is asked.
TEST(CommandHostManager, AHostSilentMidQuestionIsEndedAndTheQuestionGoesOnceToAnother)
{
    KADCommandHostManager& manager = KADCommandHostManager::Instance();
    const auto silence = std::chrono::milliseconds(1000);
    manager.SetSilence(silence);
    KADCommandHostQuestion question = ValidateQuestion();
    KADBytes expected = ExpectedNote(question);
    TBuffer answer;
    WriteCommandHostAnswer(answer, question.commandId, ResultsLog(), 1, {});
    answer.Rewind();
    struct Case {
        const char* name;
        bool keepAlivesAfterQuestion;
        bool secondAnswers;
    };
    const Case cases[] = {
        {"silent from the question on", false, true},
        {"silent after some keep-alives", true, true},
        {"the second host silent too", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeHost lost;
        manager.RegisterHost(lost.connection);
        manager.HostHeard(lost.connection.get());
        auto asking = AskInBackground(question);
        ASSERT_EQ(lost.Receive(expected.size()), expected);
        FakeHost standby;
        manager.RegisterHost(standby.connection);
        auto standbyAlive = std::make_unique<KeptAlive>(standby);
        if (test.keepAlivesAfterQuestion) {
            // Longer than the silence in all, but never silent for it.
            for (int beat = 0; beat < 6; ++beat) {
                manager.HostHeard(lost.connection.get());
                std::this_thread::sleep_for(silence / 4);
            }
            EXPECT_TRUE(lost.connection->IsOpen()) << "a host sending keep-alives was taken for silent";
        }
        ASSERT_EQ(standby.Receive(expected.size()), expected);
        if (!test.secondAnswers)
            standbyAlive.reset();
        // The lost host was ended: its connection is shut.
        EXPECT_FALSE(lost.connection->IsOpen());
        EXPECT_TRUE(lost.Receive(1).empty());
        FakeHost third;
        manager.RegisterHost(third.connection);
        KeptAlive thirdAlive(third);
        if (test.secondAnswers)
            manager.TakeAnswer(standby.connection.get(), answer);
        std::shared_ptr<Outcome> outcome = asking.get();
        EXPECT_EQ(outcome->answered, test.secondAnswers) << outcome->error;
        if (!test.secondAnswers) {
            EXPECT_EQ(outcome->error, "The command host stopped answering.");
            EXPECT_FALSE(standby.connection->IsOpen());
        }
        std::uint8_t byte = 0;
        EXPECT_EQ(recv(third.peer, &byte, 1, MSG_DONTWAIT), -1) << "a third host was asked";
    }
    manager.SetSilence(KADCommandHostLimits::Silence);
}

TEST(CommandHostManager, HostProgramLineAsTheHostExpectsIt)
{
    EXPECT_EQ(KADCommandHostArguments("/games/korvel"),
              (std::vector<std::string>{"/games/korvel/bin/KorvelUtil", "kadcommandhost", "norender", "-nokadclient"}));
}

// The manager starts hosts from the folders the daemon hands it, not from
// where its own program happens to lie; without them it starts none.
TEST(CommandHostManager, HostStartsFromTheFoldersTheDaemonGaveAndNoneWithout)
{
    KorvelTest::TempFolder root("HostFolders");
    KADDaemonPaths paths;
    ASSERT_TRUE(KADDaemonPaths::FromExecutable(root / "bin/kaddaemon.exe", paths));
    ASSERT_TRUE(paths.CreateFolders());
    // A host program that says where and how it was started, then ends without registering.
    root.MakeFile("bin/KorvelUtil", "#!/bin/sh\necho \"$(pwd -P) $*\" > ../started.txt\n");
    ASSERT_EQ(chmod((root / "bin/KorvelUtil").c_str(), 0755), 0);

    KADCommandHostManager::Instance().UseFolders(paths);
    TBuffer answer;
    std::string error;
    EXPECT_FALSE(KADCommandHostManager::Instance().Ask(ValidateQuestion(), answer, error));
    EXPECT_EQ(error, "Unable to start a command host: it did not register in time.");
    EXPECT_EQ(root.ReadFile("started.txt"),
              std::filesystem::canonical(root / "bin").string() + " kadcommandhost norender -nokadclient\n");
    int hostLogs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "UserData/cache/logs"))
        hostLogs += entry.path().filename().string().rfind("commandhost-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(hostLogs, 1);
    EXPECT_NE(root.ReadFile("UserData/assets.tdx/kaddaemon.log").find("command host"), std::string::npos);

    KADCommandHostManager::Instance().UseFolders(KADDaemonPaths());
    error.clear();
    EXPECT_FALSE(KADCommandHostManager::Instance().Ask(ValidateQuestion(), answer, error));
    EXPECT_EQ(error, "Unable to start a command host: the installation folder is unknown.");
}

}  // namespace
