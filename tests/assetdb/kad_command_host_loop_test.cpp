// RunCommandHost against a scripted daemon: registration first, answers in order, the two ways the loop ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/base/console_control.h"
#include "foundation/base/crash_dump.h"
#include "foundation/base/job_dispatcher.h"
#include "foundation/base/process_values.h"
#include "results/results_log.h"
#include "foundation/streams/t_buffer.h"
#include "assetdb/client_test_environment.h"
#include "assetdb/kad_client.h"
#include "assetdb/kad_command_host.h"
#include "assetdb/kad_command_host_question.h"
#include "assetdb/protocol/kad_protocol.h"
#include "support/eventually.h"
#include "support/fake_daemon.h"
#include "support/crash_hook_stand_ins.h"
#include "support/test_hooks_needed.h"

namespace {

// Validation of one folder of the local store.
KADCommandHostQuestion LocalValidateQuestion()
{
    KADCommandHostQuestion validate;
    validate.commandId = 0;
    validate.assetName = "local";
    validate.folder = "/r/UserData/local/a";
    return validate;
}

void Ask(FakeDaemonConnection& connection, const KADCommandHostQuestion& question)
{
    TBuffer buffer;
    WriteCommandHostQuestion(buffer, question);
    connection.Send(KADEncodeNote(static_cast<int32_t>(KADNoteType::HostQuestion), buffer.Data(),
                                  static_cast<std::size_t>(buffer.DataLength())));
}

// The lines and result of a validation's answer; false when it cannot be read.
bool ReadValidateAnswer(const KADBytes& bytes, ResultsLog& log, int32_t& result)
{
    TBuffer answer;
    answer.WriteBytes(bytes.data(), int64_t(bytes.size()));
    answer.Rewind();
    std::vector<KUID> notInstalled;
    return ReadCommandHostAnswer(answer, 0, log, result, notInstalled);
}

// What the scripted daemon saw of the host: request codes and the CommandHostAnswer payloads.
struct HostTranscript {
    std::mutex lock;
    std::vector<int32_t> codes;
    std::vector<KADBytes> answers;
};

// Replies to every request; keep-alives may come at any point. Returns the
// next request that is not a keep-alive, false when the host went away.
bool NextRequest(FakeDaemonConnection& connection, HostTranscript& transcript, int32_t& code, KADBytes& payload)
{
    int32_t id = 0;
    while (connection.ReadRequest(code, id, payload)) {
        {
            std::lock_guard<std::mutex> hold(transcript.lock);
            transcript.codes.push_back(code);
            if (code == KADRequestNumber(KADRequestCode::CommandHostAnswer))
                transcript.answers.push_back(payload);
        }
        connection.Send(KADEncodeReply(id, nullptr, 0));
        if (code != KADRequestNumber(KADRequestCode::HostKeepAlive))
            return true;
    }
    return false;
}

class CommandHostLoopTest : public FakeDaemonTest {
protected:
    void SetUp() override
    {
        // The host installs the crash handlers, which only a test build can
        // take back for the next test.
        KORVEL_SKIP_WITHOUT_TEST_HOOKS();
        SetMainThreadId();
        ResetCrashHandlersForTest();
        KADCommandHostServices services;
        services.validateFolder = [](const Zel::PString&, const Zel::String& folder, ResultsLog& log) {
            log.AddMessage(ResultsLog::MessageKind::Info, folder.c_str());
            return true;
        };
        SetCommandHostServices(std::move(services));
    }
    void TearDown() override
    {
        FakeDaemonTest::TearDown();
        SetCommandHostServices({});
        ResetCrashHandlersForTest();
    }

    void Start(FakeDaemonScript script)
    {
        FakeDaemonScript idle = [](FakeDaemonConnection& connection) { connection.WaitForClose(); };
        StartWith(ClientTestDatabasePath(), {script, idle});
    }

    // A daemon that answers everything until the host goes away.
    void StartServingUntilClosed()
    {
        Start([&](FakeDaemonConnection& connection) {
            if (!connection.AcceptHandshake())
                return;
            int32_t code = 0;
            KADBytes payload;
            while (NextRequest(connection, transcript_, code, payload))
                if (code == KADRequestNumber(KADRequestCode::RegisterCommandHost))
                    registered_ = true;
        });
    }

    // Ctrl-C once the host has registered and listens for console signals.
    void CloseConsoleOnceServing()
    {
        // Closed all the same when the host never got there, so that the
        // test fails instead of hanging.
        EXPECT_TRUE(KorvelTest::Eventually([this] { return registered_.load() && CrashHandlersInstalled(); },
                                           std::chrono::seconds(60)));
        ConsoleCtrlHandler(ConsoleControlC);
    }

    HostTranscript transcript_;
    std::atomic<bool> registered_{false};
};

TEST_F(CommandHostLoopTest, RegistersAnswersInOrderAndEndsWhenTheDaemonDrops)
{
    Start([&](FakeDaemonConnection& connection) {
        if (!connection.AcceptHandshake())
            return;
        int32_t code = 0;
        KADBytes payload;
        if (!NextRequest(connection, transcript_, code, payload))
            return;
        Ask(connection, LocalValidateQuestion());
        if (!NextRequest(connection, transcript_, code, payload))
            return;
        const uint8_t unreadable[] = {0, 0, 0, 0, 9, 0, 0, 0};
        connection.Send(KADEncodeNote(static_cast<int32_t>(KADNoteType::HostQuestion), unreadable, sizeof unreadable));
        NextRequest(connection, transcript_, code, payload);
        connection.Close();
    });

    EXPECT_FALSE(RunCommandHost());

    std::lock_guard<std::mutex> hold(transcript_.lock);
    ASSERT_GE(transcript_.codes.size(), 3u);
    EXPECT_EQ(transcript_.codes.front(), KADRequestNumber(KADRequestCode::RegisterCommandHost));
    ASSERT_EQ(transcript_.answers.size(), 2u);
    ResultsLog log;
    int32_t result = 0;
    ASSERT_TRUE(ReadValidateAnswer(transcript_.answers[0], log, result));
    EXPECT_EQ(result, 1);
    ASSERT_EQ(log.LineCount(), 1);
    EXPECT_STREQ(log.Lines()[0].text.c_str(), "/r/UserData/local/a");
    EXPECT_TRUE(transcript_.answers[1].empty());
    // The host ended in order: hook gone, handlers off.
    EXPECT_EQ(KADClient::GetCommandHostHook(), nullptr);
    EXPECT_FALSE(CrashHandlersInstalled());
    EXPECT_EQ(GetCrashDumpMode(), 1);
}

// A host says it is alive with an empty HostKeepAlive (at once after its
// registration, then about every 5 s); the daemon's drop then ends it.
TEST_F(CommandHostLoopTest, IdleHostSendsEmptyKeepAlives)
{
    std::atomic<bool> keepAliveEmpty{false};
    Start([&](FakeDaemonConnection& connection) {
        ServeRequests(connection, [&](int32_t code, int32_t id, const KADBytes& payload) {
            connection.Send(KADEncodeReply(id, nullptr, 0));
            if (code != KADRequestNumber(KADRequestCode::HostKeepAlive))
                return true;
            keepAliveEmpty = payload.empty();
            return false;
        });
        connection.Close();
    });
    EXPECT_FALSE(RunCommandHost());
    EXPECT_TRUE(keepAliveEmpty.load());
}

// A question may hold the main thread for long: the keep-alives go on
// meanwhile, so the daemon can tell a busy host from a stopped one. Here the
// validation ends only once the daemon has heard a keep-alive sent after
// the question arrived.
TEST_F(CommandHostLoopTest, KeepAlivesGoOnWhileAQuestionHoldsTheMainThread)
{
    std::mutex lock;
    std::condition_variable heard;
    bool keptAlive = false;
    KADCommandHostServices services;
    services.validateFolder = [&](const Zel::PString&, const Zel::String&, ResultsLog&) {
        std::unique_lock<std::mutex> hold(lock);
        // Bounded only so a host that never sends one fails the test instead of hanging it.
        return heard.wait_for(hold, std::chrono::seconds(30), [&] { return keptAlive; });
    };
    SetCommandHostServices(std::move(services));
    Start([&](FakeDaemonConnection& connection) {
        int requests = 0;
        ServeRequests(connection, [&](int32_t code, int32_t id, const KADBytes& payload) {
            connection.Send(KADEncodeReply(id, nullptr, 0));
            // The registration and the keep-alive sent with it come before the question.
            if (++requests == 2)
                Ask(connection, LocalValidateQuestion());
            if (requests <= 2)
                return true;
            if (code == KADRequestNumber(KADRequestCode::HostKeepAlive)) {
                std::lock_guard<std::mutex> hold(lock);
                keptAlive = true;
                heard.notify_all();
            }
            if (code != KADRequestNumber(KADRequestCode::CommandHostAnswer))
                return true;
            std::lock_guard<std::mutex> hold(transcript_.lock);
            transcript_.answers.push_back(payload);
            return false;
        });
        connection.Close();
    });

    EXPECT_FALSE(RunCommandHost());

    std::lock_guard<std::mutex> hold(transcript_.lock);
    ASSERT_EQ(transcript_.answers.size(), 1u);
    ResultsLog log;
    int32_t result = 0;
    ASSERT_TRUE(ReadValidateAnswer(transcript_.answers[0], log, result));
    EXPECT_EQ(result, 1) << "the validation ended without hearing a keep-alive sent while it ran";
}

// The daemon ends a host by closing its link, here with a keep-alive still
// unanswered: the host ends, with nothing counted lost and no other link made.
TEST_F(CommandHostLoopTest, DaemonClosingTheLinkOnAKeepAliveEndsTheHostWithNothingLost)
{
    Start([&](FakeDaemonConnection& connection) {
        if (!connection.AcceptHandshake())
            return;
        int32_t code = 0;
        int32_t id = 0;
        KADBytes payload;
        while (connection.ReadRequest(code, id, payload)) {
            if (code == KADRequestNumber(KADRequestCode::HostKeepAlive))
                break;
            connection.Send(KADEncodeReply(id, nullptr, 0));
        }
        connection.Close();
    });
    const uint64_t lostBefore = KADClient::LostRequestCount();
    EXPECT_FALSE(RunCommandHost());
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
    EXPECT_EQ(daemon->GetConnectionCount(), 1);
}

TEST_F(CommandHostLoopTest, ConsoleCloseEndsTheLoopWhileConnected)
{
    StartServingUntilClosed();
    std::thread console([&] { CloseConsoleOnceServing(); });
    EXPECT_FALSE(RunCommandHost());
    console.join();
    EXPECT_TRUE(KADClient::IsConnected());
    EXPECT_EQ(GetCrashDumpMode(), 1);
    EXPECT_EQ(KADClient::GetCommandHostHook(), nullptr);
}

// A job that posts itself again as long as the test wants, as notifications
// of a busy daemon keep coming to a host.
class ComingAgainJob : public TCXCallbackBase {
public:
    static constexpr intptr_t Key = 0x4b41;
    explicit ComingAgainJob(const std::atomic<bool>& again) : again_(again) {}
    int Call(intptr_t) override
    {
        if (again_.load())
            JobDispatcher::Instance().Post(JobMainThreadOnly | JobAsynchronous, Key, nullptr,
                                           new ComingAgainJob(again_));
        return 0;
    }

private:
    const std::atomic<bool>& again_;
};

// Jobs that keep coming have their turn for a while after a console close,
// but never keep the host from ending.
TEST_F(CommandHostLoopTest, JobsThatKeepComingDoNotHoldAHostToldToClose)
{
    std::atomic<bool> again{true};
    StartServingUntilClosed();
    JobDispatcher::Instance().Post(JobMainThreadOnly | JobAsynchronous, ComingAgainJob::Key, nullptr,
                                   new ComingAgainJob(again));
    std::atomic<bool> returned{false};
    std::thread console([&] {
        CloseConsoleOnceServing();
        // Only so a host that never ends fails the test instead of hanging it.
        for (int waited = 0; waited < 60000 && !returned.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        again = false;
    });
    EXPECT_FALSE(RunCommandHost());
    const bool endedWhileJobsCame = again.load();
    returned = true;
    console.join();
    JobDispatcher::Instance().CancelJobs(ComingAgainJob::Key, false);
    EXPECT_TRUE(endedWhileJobsCame) << "the host ended only once the jobs stopped coming";
    EXPECT_EQ(GetCrashDumpMode(), 1);
}

}  // namespace
