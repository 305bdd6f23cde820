// OnlineAccess objects against a real daemon and a raw service peer on loopback: local data, the post budget, status and message notifications, the offline boxes and the message cache file.
#include <gtest/gtest.h>

#include <new>

#include "foundation/streams/t_buffer.h"
#include "online_access_test_support.h"
#include "script/vm/gs_heap.h"
#include "scripthost/gso_library.h"
#include "scripthost/gso_soup.h"
#include "scripthost/native_objects.h"
#include "scripthost/online_access_stores.h"
#include "scripthost/world_list_item.h"
#include "script/vm/gs_machine.h"
#include "script/vm/native_function.h"
#include "soup/binary_soup.h"

namespace {

using namespace OnlineTests;
using GSRuntime::Slot;
using KorvelTest::Datagram;
using KorvelTest::Wire;

// Hears the script messages the object sends itself through its router.
class RecordingOnlineAccess : public GSOOnlineAccess {
public:
    using GSOOnlineAccess::GSOOnlineAccess;
    using GSOOnlineAccess::ReceiveMessage;
    // Records each message under the name HeardName builds with the object's router, then hands it
    // to GSGameObject's handler rather than GSOOnlineAccess's own.
    bool ReceiveMessage(const GSRuntime::GSMessage& message) override
    {
        heard.push_back(HeardName(RouterOf(), message));
        return GSGameObject::ReceiveMessage(message);
    }
    std::vector<std::string> heard;
};

// A service packet carrying a user message in the versioned form to the asset.
Datagram UserMessagePacket(const KUID& to, const char* text, std::int32_t flag)
{
    // The versioned message is addressed to the given asset, so the receiving object for that KUID
    // keeps it.
    std::unique_ptr<OnlineAccessVersionedMessage> message = Versioned(text, flag);
    message->assetId = to;
    TBuffer buffer;
    WriteVersionedForm(*message, buffer);
    // Packet bytes are a leading 11 followed by the message's versioned form, copied whole from
    // the buffer.
    return Wire().U8(11).Raw(Datagram(buffer.Data(), buffer.Data() + buffer.DataLength())).bytes;
}

class OnlineAccessObjectTest : public OnlineServiceTest {};

}  // namespace

// Data set through one object under a mixed-case name is read back under any casing, here
// "highscore" and "HIGHSCORE", even from another context.
TEST_F(OnlineAccessObjectTest, LocalDataIsKeptByTheDaemonUnderTheLowerCasedName)
{
    InstallLibrary();
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Library, &context);
    ASSERT_NE(access, nullptr);
    GSOSoup* in = GSOSoup::MakeWritable(&context);
    in->Soup().SetNamedTag(Zel::PString("points"), "42");
    // 0 is the native's success answer for both setting and getting.
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeSetLocalData, {Handle(Text(context, "HighScore")), Handle(in)}), 0);

    GSOSoup* out = GSOSoup::MakeWritable(&context);
    // The tag "stale" is there to show that a get replaces the soup's contents: afterwards only
    // "points" remains.
    out->Soup().SetNamedTag(Zel::PString("stale"), "1");
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetLocalData, {Handle(Text(context, "highscore")), Handle(out)}), 0);
    EXPECT_EQ(out->Soup().CountTags(), 1);
    EXPECT_STREQ(out->Soup().GetNamedTag(Zel::PString("points")).c_str(), "42");
    // A name with nothing stored empties the soup.
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetLocalData, {Handle(Text(context, "none")), Handle(out)}), 0);
    EXPECT_EQ(out->Soup().CountTags(), 0);

    struct Case {
        const char* rule;
        bool (GSOOnlineAccess::*native)(GSRuntime::GSStack&);
        GSRuntime::GSObjectReference* name;
        GSRuntime::GSObjectReference* soup;
    };
    // A locked copy of the stored soup; a get into it must be refused and leave its one tag alone.
    GSOSoup* locked = GSOSoup::MakeLocked(&context, in->Soup());
    const Case refused[] = {
        {"locked soup", &GSOOnlineAccess::NativeGetLocalData, Text(context, "highscore"), locked},
        {"empty name", &GSOOnlineAccess::NativeGetLocalData, Text(context, ""), out},
        {"empty name", &GSOOnlineAccess::NativeSetLocalData, Text(context, ""), in},
        {"no soup", &GSOOnlineAccess::NativeSetLocalData, Text(context, "highscore"), nullptr},
    };
    // Each refused call answers no value at all (std::nullopt), not an error code.
    for (const Case& row : refused) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(Call(access, row.native, {Handle(row.name), Handle(row.soup)}), std::nullopt);
    }
    // The refused get left the locked soup's single tag in place.
    EXPECT_EQ(locked->Soup().CountTags(), 1);

    // Another context's object of another version of the asset sees the same data.
    KorvelScriptContext other;
    GSOOnlineAccess* again = GSOOnlineAccess::GetOrCreate(KUID(1234, 300, 7), &other);
    GSOSoup* seen = GSOSoup::MakeWritable(&other);
    EXPECT_EQ(Call(again, &GSOOnlineAccess::NativeGetLocalData, {Handle(Text(other, "HIGHSCORE")), Handle(seen)}), 0);
    EXPECT_STREQ(seen->Soup().GetNamedTag(Zel::PString("points")).c_str(), "42");
}

// One object is shared by every KUID that differs only in its third part within one context.
// Another context, or a different second part, gets a separate object. That leaves three live
// objects.
TEST_F(OnlineAccessObjectTest, ObjectsAreSharedPerContextUserAndContent)
{
    KorvelScriptContext first;
    KorvelScriptContext second;
    GSOOnlineAccess* a = GSOOnlineAccess::GetOrCreate(KUID(5, 6, 1), &first);
    GSOOnlineAccess* b = GSOOnlineAccess::GetOrCreate(KUID(5, 6, 9), &first);
    GSOOnlineAccess* c = GSOOnlineAccess::GetOrCreate(KUID(5, 6, 1), &second);
    GSOOnlineAccess* d = GSOOnlineAccess::GetOrCreate(KUID(5, 7, 1), &first);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // LiveCount counts objects across contexts: a/b, c and d.
    EXPECT_EQ(GSOOnlineAccess::LiveCount(), 3u);
}

// Without a connection each allowed post answers OnlinePostNotConnected, so the answer shows
// whether the budget let the post through.
TEST_F(OnlineAccessObjectTest, SixtyOnePostsRunAndTheNextWaitsUntilTheBudgetDecaysToSixty)
{
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    GSOSoup* soup = GSOSoup::MakeWritable(&context);
    GSRuntime::GSString* friendName = Text(context, "friend");
    auto post = [&] { return Call(access, &GSOOnlineAccess::NativePostMessage, {Handle(friendName), Handle(soup)}); };
    for (int i = 0; i < 61; ++i)
        ASSERT_EQ(post(), OnlinePostNotConnected) << i;
    // After 61 posts the 62nd is over budget.
    EXPECT_EQ(post(), GSOOnlineAccess::OverBudget);
    access->Process(0.5f);
    // Half a second is not enough to let a post through.
    EXPECT_EQ(post(), GSOOnlineAccess::OverBudget);
    access->Process(0.5f);
    // A full second after the 61 posts, the budget is exactly 60. That admits one post and refuses
    // the next.
    EXPECT_FLOAT_EQ(access->Budget(), 60.0f);
    EXPECT_EQ(post(), OnlinePostNotConnected);
    EXPECT_EQ(post(), GSOOnlineAccess::OverBudget);
    // An empty recipient is an argument error once the budget allows posting.
    access->Process(10.0f);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostMessage, {Handle(Text(context, "")), Handle(soup)}),
              std::nullopt);
}

TEST_F(OnlineAccessObjectTest, StatusChangesAndMessagesReachTheScriptObjectAndAreCollected)
{
    KorvelScriptContext context;
    // Built directly as the recording subclass so its self-sent messages can be heard.
    auto* access = MakeNativeObject<RecordingOnlineAccess>(GSOOnlineAccess::ScriptClass(), &context, Stranger);
    ASSERT_NE(access, nullptr);
    // The object must be a node of the router for the messages it sends itself to reach its
    // ReceiveMessage.
    context.Router()->AddNode(access);
    // As a script handler on the object would.
    ASSERT_TRUE(access->Subscribe(context.Router()->InternName("OnlineAccess")));
    // The first step announces a status change even while still disconnected.
    access->Process(0.1f);
    EXPECT_EQ(access->heard, (std::vector<std::string>{"OnlineAccess/StatusChange"}));
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetStatus), OnlineDisconnected);

    SetAccount("driver", "ticket-1");
    Call(access, &GSOOnlineAccess::NativeConnect);
    // A second connect while connecting only registers the client again.
    Call(access, &GSOOnlineAccess::NativeConnect);
    service.LogIn(*endpoint);
    // The status change and the message arrive within one step: two notices, the status first.
    service.FromService(*endpoint, UserMessagePacket(Stranger, "hello", 0));
    access->heard.clear();
    access->Process(0.1f);
    EXPECT_EQ(access->heard, (std::vector<std::string>{"OnlineAccess/StatusChange", "OnlineAccess/ReceiveMessage"}));
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetStatus), OnlineConnected);
    access->heard.clear();
    access->Process(0.1f);
    // Nothing new arrived, so a further step announces nothing.
    EXPECT_TRUE(access->heard.empty());

    GSRuntime::GSString* text = Text(context, "old");
    GSOSoup* soup = GSOSoup::MakeWritable(&context);
    soup->Soup().SetNamedTag(Zel::PString("kept"), "yes");
    // The collected text counts against the script's memory budget, in
    // place of the text the string had.
    const int64_t live = GSRuntime::GSHeap::Context().LiveBytes();
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}), 0);
    EXPECT_STREQ(text->Text().c_str(), "hello");
    // "old" is 3 bytes and "hello" is 5, so live bytes move from live to live - 3 + 5.
    EXPECT_EQ(GSRuntime::GSHeap::Context().LiveBytes(), live - 3 + 5);
    EXPECT_STREQ(soup->Soup().GetNamedTag(Zel::PString("said")).c_str(), "hello");
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}),
              GSOOnlineAccess::NothingToCollect);
    EXPECT_STREQ(text->Text().c_str(), "");
    // The text was emptied, so the 5 bytes of "hello" are gone and live - 3 remains.
    EXPECT_EQ(GSRuntime::GSHeap::Context().LiveBytes(), live - 3);
    // Nothing was collected, yet the soup keeps what the last successful collect put in it.
    EXPECT_STREQ(soup->Soup().GetNamedTag(Zel::PString("said")).c_str(), "hello");

    // Room for the native's frame but not for the text: the collect is
    // refused and the message waits for the next one.
    access->ReceiveMessage(Versioned("a longer text", 0));
    {
        // BudgetShortOf leaves the heap too short for the 13 bytes of "a longer text", so the
        // native throws std::bad_alloc.
        const BudgetShortOf room(std::string("a longer text").size());
        EXPECT_THROW(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}),
                     std::bad_alloc);
    }
    // The refused collect kept the message; ReceivedCount is still 1.
    EXPECT_EQ(access->ReceivedCount(), 1u);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}), 0);
    EXPECT_STREQ(text->Text().c_str(), "a longer text");

    // Disconnected, a waiting message is not handed out.
    access->ReceiveMessage(Versioned("later", 0));
    endpoint->Disconnect();
    // Resets the text so the check below shows the disconnected collect empties it.
    text->Text() = Zel::String("old");
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}),
              GSOOnlineAccess::NotConnected);
    EXPECT_STREQ(text->Text().c_str(), "");
    // The waiting message stays queued while disconnected.
    EXPECT_EQ(access->ReceivedCount(), 1u);
}

TEST_F(OnlineAccessObjectTest, ALocallyModifiedScriptHearsOnlyLocallyModifiedSenders)
{
    InstallLibrary();
    KorvelScriptContext context;
    GSOOnlineAccess* modified = GSOOnlineAccess::GetOrCreate(Library, &context);
    GSOOnlineAccess* plain = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    ASSERT_TRUE(modified->IsLocallyModified());
    ASSERT_FALSE(plain->IsLocallyModified());
    struct Case {
        const char* rule;
        GSOOnlineAccess* to;
        std::int32_t flag;
        bool versioned;
        bool kept;
    };
    // The flag is the sender's mark of local modification. Only its low byte counts, so 0x100
    // reads as unmodified. A message without the versioned form is dropped even by an unmodified
    // receiver.
    const Case cases[] = {
        {"unversioned message", plain, 1, false, false},
        {"modified receiver, unmodified sender", modified, 0, true, false},
        {"only the low byte is the sender's flag", modified, 0x100, true, false},
        {"modified receiver, modified sender", modified, 1, true, true},
        {"unmodified receiver hears everyone", plain, 0, true, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // Compares counts before and after, because earlier rows may already have queued messages
        // on the same object.
        const std::size_t before = row.to->ReceivedCount();
        if (row.versioned) {
            row.to->ReceiveMessage(Versioned("x", row.flag));
        } else {
            auto message = std::make_unique<OnlineAccessMessage>();
            row.to->ReceiveMessage(std::move(message));
        }
        EXPECT_EQ(row.to->ReceivedCount(), before + (row.kept ? 1 : 0));
    }
}

TEST_F(OnlineAccessObjectTest, OfflineMessagesGoToTheOutboxAndComeFromTheInbox)
{
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    GSOSoup* soup = GSOSoup::MakeWritable(&context);
    soup->Soup().SetNamedTag(Zel::PString("n"), "1");
    // Each post is stored under the next index name, "0" then "1".
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostOfflineMessage, {Handle(soup)}), 0);
    soup->Soup().SetNamedTag(Zel::PString("n"), "2");
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostOfflineMessage, {Handle(soup)}), 0);
    const SoupHandle& outbox = GetOnlineAccessStores().offlineOutbox;
    ASSERT_EQ(outbox.CountTags(), 2);
    EXPECT_STREQ(outbox.GetIndexedTagName(0).c_str(), "0");
    EXPECT_STREQ(outbox.GetIndexedTagName(1).c_str(), "1");
    // Deep copies: later changes of the script's soup stay out.
    EXPECT_STREQ(outbox.GetNamedSoup(Zel::PString("0")).GetNamedTag(Zel::PString("n")).c_str(), "1");

    GSOSoup* into = GSOSoup::MakeWritable(&context);
    // An empty inbox answers NothingToCollect.
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(into)}),
              GSOOnlineAccess::NothingToCollect);
    SoupHandle letter;
    letter.SetNamedTag(Zel::PString("from"), "mum");
    GetOnlineAccessStores().offlineInbox.SetNamedSoup(Zel::PString("a"), letter);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(into)}), 0);
    EXPECT_STREQ(into->Soup().GetNamedTag(Zel::PString("from")).c_str(), "mum");
    // Collecting takes the letter out of the inbox, leaving it empty.
    EXPECT_EQ(GetOnlineAccessStores().offlineInbox.CountTags(), 0);
    // A locked soup cannot receive the letter; the native answers no value.
    EXPECT_EQ(
        Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(GSOSoup::MakeLocked(&context, letter))}),
        std::nullopt);
}

namespace {

// Starts "the next run": the boxes as the registration reads them from
// their files.
void ReadBoxesAgain()
{
    // Replaces the stores with default ones, so the registration that follows reads both boxes
    // from their files as a new run would.
    GetOnlineAccessStores() = OnlineAccessStores();
    RegisterOnlineAccessStores();
}

std::string FromOf(const SoupHandle& letter)
{
    return letter.GetNamedTag(Zel::PString("from")).c_str();
}

std::string CachePathOf(const char* name)
{
    // The file name is joined to the cache folder and converted to the on-disk path the file
    // functions use.
    Zel::File::Path path = GetCacheFolder();
    path.AddPath(name);
    return Zel::File::OnDisk(path.c_str());
}

}  // namespace

// What a script posts offline, and what it takes from the inbox, is in the
// box files at once, and so in the boxes of the next run.
TEST_F(OnlineAccessObjectTest, OfflineBoxesLastAcrossRuns)
{
    // Text form of a box: a letter name line, then that letter's tags inside braces.
    KorvelTest::WriteFileText(CachePathOf("offline-inbox.tbox"),
                              "first\n{\n  from \"mum\"\n}\nsecond\n{\n  from \"dad\"\n}\n");
    ReadBoxesAgain();
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    GSOSoup* soup = GSOSoup::MakeWritable(&context);
    // Posts two letters and takes one from the inbox; "mum" comes first, in file order.
    for (const char* from : {"me", "me too"}) {
        soup->Soup().SetNamedTag(Zel::PString("from"), from);
        EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostOfflineMessage, {Handle(soup)}), 0);
    }
    GSOSoup* into = GSOSoup::MakeWritable(&context);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(into)}), 0);
    EXPECT_EQ(FromOf(into->Soup()), "mum");

    ReadBoxesAgain();
    const SoupHandle& outbox = GetOnlineAccessStores().offlineOutbox;
    // The two posts were written to the outbox file at once, so the next read finds both.
    ASSERT_EQ(outbox.CountTags(), 2);
    EXPECT_STREQ(outbox.GetIndexedTagName(1).c_str(), "1");
    EXPECT_EQ(FromOf(outbox.GetNamedSoup(Zel::PString("0"))), "me");
    EXPECT_EQ(FromOf(outbox.GetNamedSoup(Zel::PString("1"))), "me too");
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(into)}), 0);
    // The collected "mum" was removed from the inbox file, so only "dad" is left to collect.
    EXPECT_EQ(FromOf(into->Soup()), "dad");

    ReadBoxesAgain();
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectOfflineMessage, {Handle(into)}),
              GSOOnlineAccess::NothingToCollect);
    // After "dad" was collected the inbox is empty on the next read, and the outbox still holds
    // its two letters.
    EXPECT_EQ(GetOnlineAccessStores().offlineOutbox.CountTags(), 2);
    // Files that were read whole are written over, nothing kept aside.
    for (const char* name : {"offline-inbox.tbox.unread", "offline-outbox.tbox.unread"})
        EXPECT_FALSE(std::filesystem::exists(CachePathOf(name))) << name;
}

// A box file the box could not read entirely is kept aside, byte for byte,
// before the box is first written; a sound one is written over with what it
// held and the new letter.
TEST_F(OnlineAccessObjectTest, AnOfflineBoxFileThatWasNotReadWholeIsNeverWrittenOver)
{
    namespace fs = std::filesystem;
    const std::string binary = BinaryBoxFrom("mum");
    std::string overrun = binary;
    // Moves the entry's end one byte past the body, giving the "past its body" case.
    overrun[16] = static_cast<char>(overrun[16] + 1);  // the entry runs one byte past the body
    std::string version2 = binary;
    // Sets byte 4 to 2, which the rule names as a binary box of an unknown version.
    version2[4] = 2;
    struct Case {
        const char* rule;
        std::string bytes;
        int lettersAfterPost;
        bool keptAside;
    };
    // lettersAfterPost counts what the rewritten box holds. Sound boxes keep their letter plus the
    // new one. Empty and unreadable binary files give only the new one. A faulty text box keeps
    // the letter read before the fault plus the new one, while the file is kept aside whole.
    const Case cases[] = {
        {"a sound binary box", binary, 2, false},
        {"a sound text box", "0\n{\n  from \"mum\"\n}\n", 2, false},
        {"an empty file", "", 1, false},
        {"a binary box cut short", binary.substr(0, binary.size() - 3), 1, true},
        {"a binary entry past its body", overrun, 1, true},
        {"a binary box of an unknown version", version2, 1, true},
        {"a text box with a stray brace", "0\n{\n  from \"mum\"\n}\n}\n1\n{\n  from \"dad\"\n}\n", 2, true},
        {"a text box never closed", "0\n{\n  from \"mum\"\n", 2, true},
    };
    const std::string path = CachePathOf("offline-outbox.tbox");
    const std::string aside = path + ".unread";
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    GSOSoup* post = GSOSoup::MakeWritable(&context);
    post->Soup().SetNamedTag(Zel::PString("from"), "me");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // Removing the aside file first means each row shows only its own outcome.
        fs::remove(aside);
        KorvelTest::WriteFileText(path, row.bytes);
        ReadBoxesAgain();
        // Reading a box never changes its file, sound or not.
        EXPECT_EQ(KorvelTest::ReadFileText(path), row.bytes);
        EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostOfflineMessage, {Handle(post)}), 0);
        // The aside copy appears when the box is first written, here by the post, and only for a
        // file not read whole.
        EXPECT_EQ(fs::exists(aside), row.keptAside);
        if (row.keptAside) {
            EXPECT_EQ(KorvelTest::ReadFileText(aside), row.bytes);
        }
        // Reading again checks what the post actually wrote to the file.
        ReadBoxesAgain();
        const SoupHandle& outbox = GetOnlineAccessStores().offlineOutbox;
        ASSERT_EQ(outbox.CountTags(), row.lettersAfterPost);
        // The new letter is always the last one in the box.
        EXPECT_EQ(FromOf(outbox.GetIndexedSoup(row.lettersAfterPost - 1)), "me");
    }
}

TEST_F(OnlineAccessObjectTest, TheMessageCacheIsReadAsFarAsItIsSoundAndAnUnreadRestIsNeverLost)
{
    namespace fs = std::filesystem;
    const std::string path = CachePathOf("oa_messages.dat");
    const std::string aside = path + ".unread";

    struct Case {
        const char* rule;
        std::optional<std::string> file;
        std::size_t loaded;
        bool keptAside;
    };
    // loaded is how many messages the endpoint holds after loading: everything up to the first
    // fault. An unknown form or a header too short gives 0.
    const Case cases[] = {
        {"no file", std::nullopt, 0, false},
        {"two sound messages", StoredMessageBytes(2, 2), 2, false},
        {"an unknown form", std::string("\x02\0\0\0\x01\0\0\0", 8) + StoredMessageBytes(1, 1), 0, true},
        {"damaged after the first message", StoredMessageBytes(3, 1) + std::string(7, '\xff'), 1, true},
        {"a count past the messages", StoredMessageBytes(2, 1), 1, true},
        {"too short for its header", std::string("\x01\0", 2), 0, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // A fresh endpoint starts with no stored messages, so the count reflects this row's file
        // only.
        NewEndpoint();
        fs::remove(path);
        fs::remove(aside);
        if (row.file)
            KorvelTest::WriteFileText(path, *row.file);
        LoadOnlineMessageCache();
        EXPECT_EQ(endpoint->StoredMessageCount(), row.loaded);
        // Loading never touches the file.
        EXPECT_EQ(fs::exists(path), row.file.has_value());
        if (row.file) {
            EXPECT_EQ(KorvelTest::ReadFileText(path), *row.file);
        }

        SaveOnlineMessageCache();
        // Saving keeps a file that was not read whole aside under ".unread" before writing the
        // sound form over it.
        EXPECT_EQ(fs::exists(aside), row.keptAside);
        if (row.keptAside) {
            EXPECT_EQ(KorvelTest::ReadFileText(aside), *row.file);
        }
        // What was read is written back in the sound form and reads whole.
        NewEndpoint();
        LoadOnlineMessageCache();
        EXPECT_EQ(endpoint->StoredMessageCount(), row.loaded);
        SaveOnlineMessageCache();
        // The second load and save of the sound rewrite leave the aside file as the first save
        // left it.
        EXPECT_EQ(KorvelTest::ReadFileText(aside), row.keptAside ? *row.file : std::string());
    }
    // A second unread file does not take the place of the first one kept.
    KorvelTest::WriteFileText(path, "second");
    NewEndpoint();
    LoadOnlineMessageCache();
    SaveOnlineMessageCache();
    EXPECT_EQ(KorvelTest::ReadFileText(aside), std::string("\x01\0", 2));
    EXPECT_EQ(KorvelTest::ReadFileText(aside + ".1"), "second");
}

TEST_F(OnlineAccessObjectTest, StoredBoxesAreReadByTheirFirstBytesAndNeverDeleted)
{
    // Each case writes the inbox file, registers the stores, and reads the first letter's "from".
    // Whatever happened, the file must be unchanged afterwards.
    const std::string binaryBox = BinaryBoxFrom("mum");
    struct Case {
        const char* rule;
        std::string bytes;
        std::string from;  // of the first letter; empty when none is read
    };
    const Case cases[] = {
        {"a binary soup", binaryBox, "mum"},
        {"a text soup", "0\n{\n  from \"dad\"\n}\n", "dad"},
        {"a binary soup cut short", binaryBox.substr(0, binaryBox.size() - 3), ""},
        {"bytes of no known form", std::string("\x7f\x01\x02\x03garbage", 11), ""},
    };
    const std::string inbox = CachePathOf("offline-inbox.tbox");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        GetOnlineAccessStores() = OnlineAccessStores();
        KorvelTest::WriteFileText(inbox, row.bytes);
        RegisterOnlineAccessStores();
        const SoupHandle& read = GetOnlineAccessStores().offlineInbox;
        // A file that gives no letter yields an empty "from", as in the last two rows.
        EXPECT_EQ(std::string(read.GetIndexedSoup(0).GetNamedTag(Zel::PString("from")).c_str()), row.from);
        EXPECT_EQ(KorvelTest::ReadFileText(inbox), row.bytes);
    }
}

// A save through a temporary file that stopped before its rename left the
// box in "offline-inbox.tmp": it is read when the box file is missing or not
// read whole, and takes the box's name; beside a sound box file it is an
// old leftover.
TEST_F(OnlineAccessObjectTest, TheTemporaryFileOfAnUnfinishedSaveStandsInForTheBox)
{
    const std::string box = CachePathOf("offline-inbox.tbox");
    const std::string temporary = CachePathOf("offline-inbox.tmp");
    const std::string mum = "0\n{\n  from \"mum\"\n}\n";
    const std::string dad = "0\n{\n  from \"dad\"\n}\n";
    const std::string torn = "0\n{\n  from \"da";
    struct Case {
        const char* rule;
        // Per row: the box file's bytes or none, the temporary file's bytes, the expected first
        // "from", the box file afterwards, whether the temporary file remains, and the bytes kept
        // aside.
        const char* boxBytes;  // null: no box file
        std::string temporaryBytes;
        const char* from;      // of the first letter read; null: what a torn file gives
        std::string boxAfter;  // the box file afterwards
        bool temporaryLeft;
        const char* aside;  // the bytes kept aside, null when nothing is
    };
    const Case cases[] = {
        {"only the temporary file", nullptr, dad, "dad", dad, false, nullptr},
        {"a sound box beside it", mum.c_str(), dad, "mum", mum, false, nullptr},
        {"a torn box beside it", torn.c_str(), dad, "dad", dad, false, torn.c_str()},
        {"both torn", torn.c_str(), torn, nullptr, torn, true, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rule);
        // Clears the box, the temporary file and the aside file so the rows do not affect one
        // another.
        for (const std::string& path : {box, temporary, box + ".unread"})
            std::filesystem::remove(path);
        if (row.boxBytes != nullptr)
            KorvelTest::WriteFileText(box, row.boxBytes);
        KorvelTest::WriteFileText(temporary, row.temporaryBytes);
        // Fresh stores, then registration reads the inbox from whichever file the rules pick.
        GetOnlineAccessStores() = OnlineAccessStores();
        RegisterOnlineAccessStores();
        const SoupHandle& read = GetOnlineAccessStores().offlineInbox;
        if (row.from != nullptr) {
            EXPECT_EQ(std::string(read.GetIndexedSoup(0).GetNamedTag(Zel::PString("from")).c_str()), row.from);
        }
        // A sound box stays as it is and its leftover temporary file is removed. A torn box is
        // kept aside, and the temporary file takes the box's name. When both are torn, neither is
        // replaced and the temporary file stays.
        EXPECT_EQ(KorvelTest::ReadFileText(box), row.boxAfter);
        EXPECT_EQ(std::filesystem::exists(temporary), row.temporaryLeft);
        if (row.temporaryLeft) {
            EXPECT_EQ(KorvelTest::ReadFileText(temporary), row.temporaryBytes);
        }
        EXPECT_EQ(std::filesystem::exists(box + ".unread"), row.aside != nullptr);
        if (row.aside != nullptr) {
            EXPECT_EQ(KorvelTest::ReadFileText(box + ".unread"), row.aside);
        }
    }
}

TEST_F(OnlineAccessObjectTest, WithoutAProfileOrAnAnsweringServiceNothingIsSentOrCollected)
{
    KorvelScriptContext context;
    GSOOnlineAccess* access = GSOOnlineAccess::GetOrCreate(Stranger, &context);
    GSOSoup* soup = GSOSoup::MakeWritable(&context);
    GSRuntime::GSString* text = Text(context, "old");
    // A step before any connect, so the later status reads reflect only the connect attempts.
    access->Process(0.1f);
    // No profile: state 0, and the client is registered all the same.
    Call(access, &GSOOnlineAccess::NativeConnect);
    access->Process(0.1f);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetStatus), OnlineNoProfile);
    EXPECT_TRUE(endpoint->HasClients());

    // A profile and a ticket, but the service never answers the hello.
    SetAccount("driver", "ticket-1");
    Call(access, &GSOOnlineAccess::NativeConnect);
    // Five one-second steps with no answer to the hello still leave the status at connecting.
    for (int step = 0; step < 5; ++step) {
        clock.Advance(1.0);
        access->Process(1.0f);
    }
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeGetStatus), OnlineConnecting);
    // A message received while only connecting is not handed out. The collect answers NotConnected
    // and empties the text.
    access->ReceiveMessage(Versioned("waiting", 0));
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativePostMessage, {Handle(Text(context, "friend")), Handle(soup)}),
              OnlinePostNotConnected);
    EXPECT_EQ(Call(access, &GSOOnlineAccess::NativeCollectMessage, {Handle(text), Handle(soup)}),
              GSOOnlineAccess::NotConnected);
    EXPECT_STREQ(text->Text().c_str(), "");
    // Leaving disconnects the client once no other is registered.
    Call(access, &GSOOnlineAccess::NativeDisconnect);
    EXPECT_FALSE(endpoint->HasClients());
    EXPECT_EQ(endpoint->GetState(), OnlineDisconnected);
}

namespace {

// A library object as the Library natives see it: a script object that is its asset's world-list item.
class StandInLibrary : public GSRuntime::GSObject, public WorldListItem {
public:
    // Stands in for a library by giving its asset's KUID and the library-object type id, with no
    // GSOLibrary behind it.
    explicit StandInLibrary(const KUID& id) : id_(id) {}
    KUID GetKUID() override { return id_; }
    uint32_t GetTypeId() const override { return WorldTypeLibraryObject; }

private:
    KUID id_;
};

}  // namespace

TEST_F(OnlineAccessObjectTest, ALibraryGetsTheOnlineAccessOfItsAsset)
{
    // The native is looked up by class and signature, the same way scripts reach it.
    GSRuntime::GSNativeFunction* native = GSMachine::Get()->FindNativeFunction(
        Zel::PString("Library"), Zel::PString("$OnlineAccess@Library::GetOnlineAccess()"));
    ASSERT_NE(native, nullptr);
    KorvelScriptContext context;
    StandInLibrary library(Library);
    // Pushes the object's handle as the receiver. Returns null when the call fails or pushes
    // nothing; otherwise returns the pushed object cast to GSOOnlineAccess.
    auto get = [&](GSRuntime::GSObject* object) -> GSOOnlineAccess* {
        KorvelTest::NativeFrame frame({Handle(object)});
        const int32_t top = frame.stack.TopIndex();
        if (!native->Call(object, frame.stack) || frame.stack.TopIndex() == top)
            return nullptr;
        return dynamic_cast<GSOOnlineAccess*>(GSRuntime::ObjectOfHandle(frame.stack.Pop().AsHandle()));
    };
    ASSERT_TRUE(library.AttachScriptInstance(GetNativeScriptClass(NativeScriptClass::Library), &context));
    GSOOnlineAccess* access = get(&library);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->assetId, Library);
    // A second call returns the same object, as GetOrCreate shares one per asset and context.
    EXPECT_EQ(get(&library), access);
    // Any other object is refused.
    GSRuntime::GSObject plain;
    // A plain script object with no library behind it gets null.
    EXPECT_EQ(get(&plain), nullptr);
    library.AttachScriptInstance(nullptr, &context);
}

// A library without its asset's spec does nothing and answers 0.
TEST_F(OnlineAccessObjectTest, ALibraryWithoutItsSpecGetsNoOnlineAccess)
{
    GSRuntime::GSNativeFunction* native = GSMachine::Get()->FindNativeFunction(
        Zel::PString("Library"), Zel::PString("$OnlineAccess@Library::GetOnlineAccess()"));
    ASSERT_NE(native, nullptr);
    KorvelScriptContext context;
    // No spec. The Library script class is attached by hand so the native has an instance to run
    // on.
    GSOLibrary library(&context, nullptr);
    ASSERT_TRUE(library.AttachScriptInstance(GetNativeScriptClass(NativeScriptClass::Library), &context));
    {
        KorvelTest::NativeFrame frame({Handle(&library)});
        const int32_t top = frame.stack.TopIndex();
        EXPECT_TRUE(native->Call(&library, frame.stack));
        // The call still succeeds and pushes exactly one slot, which reads as both a null handle
        // and int 0.
        ASSERT_EQ(frame.stack.TopIndex(), top + 1);
        const GSRuntime::Slot result = frame.stack.Pop();
        EXPECT_EQ(result.AsHandle(), nullptr);
        EXPECT_EQ(result.AsInt(), 0);
    }
    // Detaches before the library is destroyed, as in the other no-spec test.
    library.AttachScriptInstance(nullptr, &context);
}
