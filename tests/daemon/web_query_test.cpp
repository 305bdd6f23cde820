// Web queries through the real daemon: StartWebQuery, CloseWebQuery and GetWebQueryStatus against the content-service stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "daemon_test_support.h"
#include "e2e/content_service/content_service.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"
#include "support/file_text.h"
#include "support/kad_wire_bytes.h"

namespace {

// Short names for the two protocol modes; the failure test shows that a failed download returns an
// empty text while a failed page returns one.
constexpr std::int32_t ModeDownload = KADWebQueryModeDownload;
constexpr std::int32_t ModePage = KADWebQueryModePage;

// Fields of a GetWebQueryStatus reply, kept in the order Poll reads them; the defaults equal what
// each read returns when the reply runs short.
struct Status {
    bool complete = false;
    std::uint32_t httpStatus = 0;
    std::uint32_t result = 0;
    std::uint32_t bytes = 0;
    std::string file;
    std::string text;
};

// The two 32-bit values a StartWebQuery reply carries; -1 in both means no handle, as the
// cut-short test expects.
struct Handle {
    std::int32_t first = -1;
    std::int32_t second = -1;
};

// Rewinding after the write makes reads begin at the first byte; without it every read would start
// at the end and return its default.
void Fill(TBuffer& buffer, const KADBytes& bytes)
{
    buffer.WriteBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    buffer.Rewind();
}

class WebQueryTest : public ::testing::Test {
protected:
    // The service starts before any daemon, and its 1000-byte file of 'a' is the body every
    // download test expects.
    void SetUp() override
    {
        ASSERT_TRUE(service.Start());
        service.ServeFile("/dl/a.cdp", std::string(1000, 'a'));
    }

    // Writes kaddaemon.cfg, starts the daemon and connects.
    void StartDaemon(const std::string& extraConfig = std::string())
    {
        // The database folder is created first because the stream cannot create it; the rewrite
        // block maps the constant host to the service's base URL, and extraConfig follows it, for
        // example "web-total-timeout 1\n".
        std::filesystem::create_directories(installation.DatabasePath());
        std::ofstream(installation.DatabasePath() + "/kaddaemon.cfg")
            << "web-rewrite\n{\n  0\n  {\n    from \"https://cargohub.korvel.invalid\"\n    to \"" << service.BaseUrl()
            << "\"\n  }\n}\n"
            << extraConfig;
        // WaitForPort gives 0 when no port appears, which the assertion turns into a stop.
        pid_t pid = installation.StartDaemon();
        port = installation.WaitForPort(pid);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
    }

    // Payload layout: a zero byte, the URL as a PString, the mode, -1, then an empty soup;
    // `through` lets a second connection send it, and missing reply values stay -1.
    Handle Start(const std::string& url, std::int32_t mode, KADTestClient* through = nullptr)
    {
        TBuffer payload;
        payload.WriteUInt8(0);
        payload.WritePString(Zel::PString(url.c_str()));
        payload.WriteInt32(mode);
        payload.WriteInt32(-1);
        WriteBinarySoup(payload, SoupHandle());
        KADBytes reply;
        EXPECT_TRUE((through ? through : &client)
                        ->Call(KADRequestCode::StartWebQuery, KorvelTest::BytesOfBuffer(payload), reply));
        TBuffer in;
        Fill(in, reply);
        Handle handle;
        handle.first = in.ReadInt32(-1);
        handle.second = in.ReadInt32(-1);
        return handle;
    }

    // The handle's two values make the payload; the final check fails when the reply lacks any
    // field read here.
    Status Poll(Handle handle, KADTestClient* through = nullptr)
    {
        KADBytes reply;
        EXPECT_TRUE((through ? through : &client)
                        ->Call(KADRequestCode::GetWebQueryStatus, Int32Payload({handle.first, handle.second}), reply));
        TBuffer in;
        Fill(in, reply);
        Status status;
        status.complete = in.ReadBool(false);
        status.httpStatus = in.ReadUInt32(0);
        status.result = in.ReadUInt32(0);
        status.bytes = in.ReadUInt32(0);
        status.file = std::string(in.ReadString().c_str());
        status.text = std::string(in.ReadPString().View());
        EXPECT_FALSE(in.HasError());
        return status;
    }

    // Polls until complete; the daemon bounds every fetch, this bound only
    // keeps a broken daemon from hanging the test.
    Status WaitFor(Handle handle)
    {
        // 3000 polls 20 ms apart give about 60 seconds of waiting before the failure.
        for (int i = 0; i < 3000; ++i) {
            Status status = Poll(handle);
            if (status.complete)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "web query never completed";
        // After the failure, callers check their expectations against a default Status, which is
        // not complete and has result 0.
        return Status();
    }

    void Close(Handle handle)
    {
        KADBytes reply;
        // CloseWebQuery is expected to answer with an empty reply.
        EXPECT_TRUE(client.Call(KADRequestCode::CloseWebQuery, Int32Payload({handle.first, handle.second}), reply));
        EXPECT_TRUE(reply.empty());
    }

    ContentService::StandIn service;
    KADTestInstallation installation;
    KADTestClient client;
    int port = 0;
};

TEST_F(WebQueryTest, TheConfigReadAtStartStaysInForceUntilTheNextStart)
{
    StartDaemon();
    // Edited while the daemon runs: without its rewrite the service's
    // constant host would lead nowhere.
    std::ofstream(installation.DatabasePath() + "/kaddaemon.cfg", std::ios::trunc) << "web-total-timeout 5\n";
    // The file now lacks the rewrite, so a 200 with 1000 bytes from the constant host shows that
    // the config read at start still applies.
    Status status = WaitFor(Start("https://cargohub.korvel.invalid/dl/a.cdp", ModeDownload));
    EXPECT_EQ(status.result, 0u);
    EXPECT_EQ(status.httpStatus, 200u);
    EXPECT_EQ(status.bytes, 1000u);
}

TEST_F(WebQueryTest, DownloadLandsInTheCacheWithItsStatus)
{
    StartDaemon();
    Handle handle = Start(service.UrlOf("/dl/a.cdp"), ModeDownload);
    EXPECT_GT(handle.first, 0);
    Status status = WaitFor(handle);
    EXPECT_EQ(status.result, 0u);
    EXPECT_EQ(status.httpStatus, 200u);
    EXPECT_EQ(status.bytes, 1000u);
    EXPECT_EQ(status.text, "");
    // Downloads land in UserData/cache/web under the installation root.
    EXPECT_EQ(std::filesystem::path(status.file).parent_path(), installation.Root() + "/UserData/cache/web");
    EXPECT_EQ(KorvelTest::ReadFileText(status.file), std::string(1000, 'a'));

    // After Close, the cached file is gone and polling the handle looks like polling an unknown
    // one: complete, a nonzero result, no file.
    Close(handle);
    EXPECT_FALSE(std::filesystem::exists(status.file));
    Status after = Poll(handle);
    EXPECT_TRUE(after.complete);
    EXPECT_NE(after.result, 0u);
    EXPECT_EQ(after.file, "");
}

TEST_F(WebQueryTest, TheServiceHostIsRewrittenToTheConfiguredAddress)
{
    StartDaemon();
    // The answer is keyed by the SearchCriteria value; one hit on the service's path shows that
    // the rewritten request reached it.
    service.SetSearchAnswer("1:2", "none 1\n");
    Handle handle = Start("https://cargohub.korvel.invalid/webservice/search?SearchCriteria=1:2", ModePage);
    Status status = WaitFor(handle);
    EXPECT_EQ(status.result, 0u);
    EXPECT_EQ(KorvelTest::ReadFileText(status.file), "none 1\n");
    EXPECT_EQ(service.Hits("/webservice/search"), 1);
}

// `name` serves both as the trace label and as the source of the served path, `argument` goes to
// SetFault, and `result` is the code expected in both modes.
struct FailureCase {
    const char* name;
    ContentService::Fault fault;
    std::string argument;
    std::uint32_t result;
};

TEST_F(WebQueryTest, FailedFetchesCompleteWithACodeAndLeaveNoFile)
{
    // The total time-out of 1 is set so that the case named as slower than the total time-out runs
    // past it.
    StartDaemon("web-total-timeout 1\n");
    const FailureCase cases[] = {
        {"not found", ContentService::Fault::NotFound, "", 404},
        {"server error", ContentService::Fault::ServerError, "", 500},
        {"truncated body", ContentService::Fault::Truncated, "", 1018},
        {"slower than the total time-out", ContentService::Fault::Delay, "5000", 1028},
        {"redirect to a file", ContentService::Fault::Redirect, "file:///etc/passwd", 1001},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Spaces become underscores, so "not found" is served at "/dl/not_found.cdp".
        std::string path = "/dl/" + std::string(failure.name) + ".cdp";
        for (char& c : path)
            c = c == ' ' ? '_' : c;
        service.ServeFile(path, std::string(1000, 'b'));
        service.SetFault(path, failure.fault, failure.argument);
        // Each fault is fetched in both modes, and both must give the same result code and no
        // file.
        for (std::int32_t mode : {ModeDownload, ModePage}) {
            Status status = WaitFor(Start(service.UrlOf(path), mode));
            EXPECT_EQ(status.result, failure.result);
            EXPECT_EQ(status.file, "");
            // Only a page's failure carries a text.
            EXPECT_EQ(status.text.empty(), mode == ModeDownload);
        }
    }
    // is_empty throws when the folder is absent, so this check also requires the daemon to have
    // made the cache folder, with no file left after all ten failed fetches.
    EXPECT_TRUE(std::filesystem::is_empty(installation.Root() + "/UserData/cache/web"));
}

TEST_F(WebQueryTest, OtherSchemesAreRefusedAtOnce)
{
    StartDaemon();
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/a.cdp", "gopher://127.0.0.1/", "no url at all", "", "http://"}) {
        SCOPED_TRACE(url);
        Handle handle = Start(url, ModePage);
        Status status = Poll(handle);
        EXPECT_TRUE(status.complete);
        EXPECT_NE(status.result, 0u);
        EXPECT_EQ(status.file, "");
        EXPECT_FALSE(status.text.empty());
    }
}

TEST_F(WebQueryTest, BodiesOverTheCapAreRefused)
{
    // The 100-byte cap is below the 1000-byte file, so the download must fail with 1063 and leave
    // no file.
    StartDaemon("web-max-bytes 100\n");
    Status status = WaitFor(Start(service.UrlOf("/dl/a.cdp"), ModeDownload));
    EXPECT_EQ(status.result, 1063u);
    EXPECT_EQ(status.file, "");
}

TEST_F(WebQueryTest, AStoppedServiceFailsTheQuery)
{
    StartDaemon();
    std::string url = service.UrlOf("/dl/a.cdp");
    // The URL is taken before Stop; the query then fails with 1007 and still carries a page text.
    service.Stop();
    Status status = WaitFor(Start(url, ModePage));
    EXPECT_EQ(status.result, 1007u);
    EXPECT_FALSE(status.text.empty());
}

TEST_F(WebQueryTest, HandlesAreKnownOnlyToTheirConnection)
{
    StartDaemon();
    Handle handle = Start(service.UrlOf("/dl/a.cdp"), ModeDownload);
    ASSERT_EQ(WaitFor(handle).result, 0u);

    // A second connection to the same daemon polls the first one's handle and gets the same answer
    // as for an unknown handle.
    KADTestClient other;
    ASSERT_TRUE(other.Connect(port));
    ASSERT_TRUE(other.Handshake(installation.ClientDatabasePath()));
    Status foreign = Poll(handle, &other);
    EXPECT_TRUE(foreign.complete);
    EXPECT_NE(foreign.result, 0u);
    EXPECT_EQ(foreign.file, "");
    // A second value off by one and the {-1, -1} pair must each also be answered as complete with
    // a nonzero result.
    Status unknown = Poll(Handle{handle.first, handle.second + 1});
    EXPECT_TRUE(unknown.complete);
    EXPECT_NE(unknown.result, 0u);
    Status none = Poll(Handle{-1, -1});
    EXPECT_TRUE(none.complete);
    EXPECT_NE(none.result, 0u);
}

TEST_F(WebQueryTest, AStartRequestCutShortGivesNoHandle)
{
    StartDaemon();
    // The URL length promises 100 bytes that never follow; the daemon must still reply, with -1
    // twice.
    TBuffer payload;
    payload.WriteUInt8(0);
    payload.WriteUInt32(100);  // a URL length with no text behind it
    KADBytes reply;
    ASSERT_TRUE(client.Call(KADRequestCode::StartWebQuery, KorvelTest::BytesOfBuffer(payload), reply));
    TBuffer in;
    Fill(in, reply);
    // The read default is 0 rather than -1, so an empty or short reply fails these checks instead
    // of passing.
    EXPECT_EQ(in.ReadInt32(0), -1);
    EXPECT_EQ(in.ReadInt32(0), -1);
}

}  // namespace
