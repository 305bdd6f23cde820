// Library objects: stored properties in and out of streams, icon clicks, the icon removed with the object, and plug-ins named by the asset.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/streams/t_buffer.h"
#include "script/vm/call_script_method.h"
#include "script/vm/gs_array.h"
#include "script/vm/gs_string.h"
#include "scripthost/gso_asset.h"
#include "scripthost/gso_kuid.h"
#include "scripthost/gso_security_token.h"
#include "scripthost/native_objects.h"
#include "scripthost/world_list.h"
#include "library_test_support.h"
#include "scripthost/native_plugin.h"
#include "soup/binary_soup.h"
#include "support/native_frame.h"

namespace {

// Remembers the icon calls the host's hooks receive.
class IconContext final : public KorvelScriptContext {
public:
    // Counts every call and keeps the latest asset and text. The tests below see the icon being
    // removed as one more call here, with a null asset and empty text.
    void SetSystemMenuIcon(GSOLibrary*, const KUID& asset, const Zel::PString& text, const Zel::PString&) override
    {
        calls += 1;
        lastAsset = asset;
        lastText = text.c_str();
    }
    // Keeps only the most recent blink count. Blinking does not add to calls, so calls counts only
    // icon sets and removals.
    void BlinkSystemMenuIcon(GSOLibrary*, int32_t count) override { blinks = count; }
    int calls = 0;
    KUID lastAsset;
    std::string lastText;
    int32_t blinks = 0;
};

// Calls a method (a native one too) of the library's script instance; the
// result slot (0 without one).
GSRuntime::Slot CallMethod(GSOLibrary& library, const char* signature, std::vector<GSRuntime::Slot> arguments)
{
    // The script instance supplies both the class the signature is looked up in and the receiver
    // of the call.
    GSRuntime::GSScriptInstance* instance = library.Instance();
    // Starts at int 0, so a void method hands back 0. A failed call is recorded as a test failure
    // naming the signature, but the slot is still returned.
    GSRuntime::Slot result = GSRuntime::Slot::FromInt(0);
    EXPECT_TRUE(GSRuntime::CallScriptMethod(instance->cls, instance, signature, arguments, &result)) << signature;
    return result;
}

// Calls a native of the library with the arguments; the slot it pushed, none
// when it pushed nothing.
std::optional<GSRuntime::Slot> CallNative(GSOLibrary& library, bool (GSOLibrary::*native)(GSRuntime::GSStack&),
                                          const std::vector<GSRuntime::Slot>& arguments)
{
    // The library's own script instance goes first in the frame as the receiver; the caller's
    // arguments follow it in order.
    std::vector<GSRuntime::Slot> slots{GSRuntime::Slot::FromPointer(library.GetScriptInstance())};
    slots.insert(slots.end(), arguments.begin(), arguments.end());
    KorvelTest::NativeFrame frame(slots);
    // The top index is taken before the call. An unchanged top afterwards means the native pushed
    // nothing, which becomes std::nullopt.
    const int32_t top = frame.stack.TopIndex();
    EXPECT_TRUE((library.*native)(frame.stack));
    if (frame.stack.TopIndex() == top)
        return std::nullopt;
    return frame.stack.Pop();
}

// A saved record: int32 0 and the soup.
void WriteRecord(TStream& stream, const SoupHandle& soup)
{
    // Layout Load expects: a leading int32 of 0, then the binary soup. Rewinding lets the record
    // be read from its first byte.
    stream.WriteInt32(0);
    WriteBinarySoup(stream, soup);
    stream.Rewind();
}

// A false GetProperties is recorded as a test failure, and the default soup handle is returned in
// that case.
SoupHandle Properties(GSOLibrary& library)
{
    SoupHandle soup;
    EXPECT_TRUE(library.GetProperties(soup));
    return soup;
}

// Gives -1 for a missing tag, so an "applied" that never ran reads as -1, not 0.
int32_t Tag(const SoupHandle& soup, const char* name)
{
    return soup.GetNamedTagAsInt(Zel::PString(name), -1);
}

using Libraries = LibraryTest::LibraryFixture;

// Properties loaded before activation wait as stored ones and are applied by activation.
// Properties loaded after activation are applied at once. Either way the library's "applied" count
// ends at 1.
TEST_F(Libraries, StoredPropertiesAreAppliedOnceWhetherLoadedBeforeOrAfterActivation)
{
    KorvelScriptContext context;
    SoupHandle saved;
    saved.SetNamedTagInt(Zel::PString("speed"), 12);

    GSOLibrary early(&context, MakeSpec());
    early.SetSource(LibraryTest::CountingLibrary);
    TBuffer record;
    WriteRecord(record, saved);
    early.Load(record);
    EXPECT_TRUE(early.HasStoredProperties());
    // The second Activate checks that stored properties are applied only once: "applied" stays 1,
    // not 2.
    early.Activate();
    early.Activate();
    EXPECT_FALSE(early.HasStoredProperties());
    EXPECT_EQ(Tag(Properties(early), "applied"), 1);
    EXPECT_EQ(Tag(Properties(early), "speed"), 12);

    // What the first saves, a second takes after it has started.
    TBuffer out;
    // The record Save writes must be longer than its 8-byte prefix and start with the same zero
    // int32 that WriteRecord puts before a soup.
    early.Save(out);
    ASSERT_GT(out.DataLength(), 8);
    EXPECT_EQ(std::memcmp(out.Data(), "\0\0\0\0ACS$", 8), 0);
    out.Rewind();
    // A second spec, built with MakeSpec's second argument 101, so that both libraries can live in
    // one context.
    GSOLibrary late(&context, MakeSpec("", 101));
    late.SetSource(LibraryTest::CountingLibrary);
    // Already active, so Load applies the saved "speed" at once and nothing is left waiting.
    late.Activate();
    late.Load(out);
    EXPECT_FALSE(late.HasStoredProperties());
    EXPECT_EQ(Tag(Properties(late), "applied"), 1);
    EXPECT_EQ(Tag(Properties(late), "speed"), 12);
}

// A world-list round trip through the context's list reapplies each library's properties to the
// same objects, and leaves the item indexes as they were.
TEST_F(Libraries, TheContextsWorldListCarriesLibraryProperties)
{
    KorvelScriptContext context;
    WorldList& list = context.GetWorldList();
    auto* counting = new GSOLibrary(&context, MakeSpec());
    counting->SetSource(LibraryTest::CountingLibrary);
    auto* silent = new GSOLibrary(&context, MakeSpec("", 101));
    silent->SetSource(LibraryTest::SilentLibrary);
    // AddItem's returned indexes, 0 for the first item and 2 for the second, are the ones GetItem
    // must still return after Load.
    ASSERT_EQ(list.AddItem(counting), 0);
    ASSERT_EQ(list.AddItem(silent), 2);
    counting->Activate();
    silent->Activate();
    SoupHandle given;
    given.SetNamedTagInt(Zel::PString("speed"), 5);
    // The library is already active, so pending properties are applied at once; "applied" is 1
    // before any save.
    counting->SetPendingProperties(given);
    ASSERT_EQ(Tag(Properties(*counting), "applied"), 1);

    TBuffer stream;
    // Save and then Load of the same list makes the counting library apply "speed" a second time,
    // which is why "applied" goes from 1 to 2.
    list.Save(stream, 1, 1);
    stream.Rewind();
    ASSERT_TRUE(list.Load(stream, false, 0));
    EXPECT_EQ(list.GetItem(0), counting);
    EXPECT_EQ(list.GetItem(2), silent);
    EXPECT_EQ(Tag(Properties(*counting), "applied"), 2);
    EXPECT_EQ(Tag(Properties(*counting), "speed"), 5);
    // The silent library has no properties, so the list stream gave it nothing to store.
    EXPECT_FALSE(silent->HasStoredProperties());
}

// A library without properties writes a zero-length record. A record holding an empty soup is not
// kept as stored properties.
TEST_F(Libraries, NoPropertiesSaveNothingAndEmptyOnesAreNotStored)
{
    KorvelScriptContext context;
    GSOLibrary silent(&context, MakeSpec());
    silent.SetSource(LibraryTest::SilentLibrary);
    silent.Activate();
    ASSERT_FALSE(silent.HasFailed());
    TBuffer out;
    silent.Save(out);
    EXPECT_EQ(out.DataLength(), 0);
    SoupHandle none;
    EXPECT_FALSE(silent.GetProperties(none));

    TBuffer empty;
    WriteRecord(empty, SoupHandle());
    silent.Load(empty);
    EXPECT_FALSE(silent.HasStoredProperties());

    // A library that failed to start takes nothing from a stream.
    GSOLibrary failed(&context, MakeSpec("", 101));
    // This source fails to start, so HasFailed holds after Activate.
    failed.SetSource("class CustomObject {};");
    failed.Activate();
    ASSERT_TRUE(failed.HasFailed());
    SoupHandle saved;
    saved.SetNamedTagInt(Zel::PString("speed"), 12);
    TBuffer record;
    WriteRecord(record, saved);
    failed.Load(record);
    EXPECT_FALSE(failed.HasStoredProperties());
    // Tell still 0 shows the failed library read not even the leading int32.
    EXPECT_EQ(record.Tell(), 0);
}

TEST_F(Libraries, OnlyAClickOnTheLibrarysOwnIconReachesItsScript)
{
    KorvelScriptContext context;
    GSOLibrary library(&context, MakeSpec());
    library.SetSource(LibraryTest::CountingLibrary);
    library.Activate();
    // Columns: the icon id set on the library, the message name, the id carried by the message,
    // what ReceiveMessage answers, and the running total of "clicks".
    const struct {
        uint32_t icon;
        const char* name;
        intptr_t id;
        int result;
        int clicks;
    } Cases[] = {
        {0, "click", 0, 1, 0}, {7, "click", 8, 1, 0}, {7, "clack", 7, 1, 0},
        {7, "click", 7, 0, 1}, {7, "click", 7, 0, 2},
    };
    // Rows run in order and "clicks" accumulates. An icon id of 0 matches nothing, even a message
    // id of 0. Only "click" with the library's own id answers 0 and reaches the script; the two
    // matching rows bring clicks to 1, then 2.
    for (const auto& row : Cases) {
        library.SetSystemMenuIconId(row.icon);
        EXPECT_EQ(library.ReceiveMessage(NuMessageData(Zel::PString(row.name), row.id)), row.result) << row.name;
        EXPECT_EQ(Tag(Properties(library), "clicks"), row.clicks);
    }
}

// Activation alone leaves the icon hook untouched. Deleting the library clears the icon once,
// through SetSystemMenuIcon with a null asset and empty text.
TEST_F(Libraries, DestroyingALibraryRemovesItsIcon)
{
    IconContext context;
    auto* library = new GSOLibrary(&context, MakeSpec());
    library->Activate();
    EXPECT_EQ(context.calls, 0);
    delete library;
    EXPECT_EQ(context.calls, 1);
    EXPECT_TRUE(context.lastAsset.IsNull());
    EXPECT_EQ(context.lastText, "");
}

TEST_F(Libraries, IconNativesReachTheContextsHooks)
{
    IconContext context;
    GSOLibrary library(&context, MakeSpec());
    library.Activate();
    // The script-side Asset wraps KUID(4242, 7, 0); the hook must see that same KUID.
    GSOAsset* asset = MakeNativeObject<GSOAsset>(GSOAsset::ScriptClass(), &context, KUID(4242, 7, 0));
    ASSERT_NE(asset, nullptr);
    auto* text = new GSRuntime::GSString(&context, "menu text");
    // The last string argument is passed as an int 0 slot, standing for no string.
    CallMethod(library, "$void@Library::AddSystemMenuIcon(Asset,string,string)",
               {GSRuntime::Slot::FromPointer(asset->GetScriptInstance()),
                GSRuntime::Slot::FromPointer(text->GetScriptInstance()), GSRuntime::Slot::FromInt(0)});
    EXPECT_EQ(context.lastAsset, KUID(4242, 7, 0));
    EXPECT_EQ(context.lastText, "menu text");
    CallMethod(library, "$void@Library::BlinkSystemMenuIcon(int)", {GSRuntime::Slot::FromInt(3)});
    EXPECT_EQ(context.blinks, 3);
    CallMethod(library, "$void@Library::RemoveSystemMenuIcon()", {});
    EXPECT_TRUE(context.lastAsset.IsNull());
    EXPECT_EQ(context.lastText, "");
    // One call from AddSystemMenuIcon and one from RemoveSystemMenuIcon; the blink went to
    // BlinkSystemMenuIcon instead.
    EXPECT_EQ(context.calls, 2);
    // Releases the script instances this test made for the string and the asset.
    GSRuntime::GSScriptInstance::Release(text->GetScriptInstance());
    GSRuntime::GSScriptInstance::Release(asset->GetScriptInstance());
}

// A library without its asset's spec: every native but the plug-in call and
// the three icon natives that need no asset does nothing, and one with a
// result answers 0; the other three still reach the host.
TEST_F(Libraries, WithoutItsSpecALibrarysNativesDoNothingAndAnswerZero)
{
    IconContext context;
    // No spec. The Library script class is attached by hand on the next line so the natives have a
    // script instance to run against.
    GSOLibrary library(&context, nullptr);
    ASSERT_TRUE(library.AttachScriptInstance(GetNativeScriptClass(NativeScriptClass::Library), &context));
    GSRuntime::GSObject issuer;
    GSOKUID* id = GSOKUID::FindOrCreate(KUID(4242, 9, 0), &context);
    ASSERT_NE(id, nullptr);
    auto* rights = new GSRuntime::GSArray(&context, 1);
    auto* right = new GSRuntime::GSString(&context, "drive");
    rights->SetObjectElement(0, right->GetScriptInstance(), false, nullptr);
    // A token for KUID(4242, 9, 0) carrying the one right "drive", issued through the local issuer
    // object.
    GSOSecurityToken* token = GSOSecurityToken::Issue(&context, KUID(4242, 9, 0), &issuer, rights);
    ASSERT_NE(token, nullptr);
    auto* tokens = new GSRuntime::GSArray(&context, 1);
    tokens->SetObjectElement(0, token->GetScriptInstance(), true, nullptr);
    GSOAsset* asset = MakeNativeObject<GSOAsset>(GSOAsset::ScriptClass(), &context, KUID(4242, 7, 0));
    ASSERT_NE(asset, nullptr);
    auto* text = new GSRuntime::GSString(&context, "menu text");
    auto slot = [](const GSRuntime::GSObjectReference* object) {
        return GSRuntime::Slot::FromPointer(object->GetScriptInstance());
    };
    // An int 0 slot, standing for an absent string argument.
    const GSRuntime::Slot empty = GSRuntime::Slot::FromInt(0);

    // Natives that must push a result. For a library without a spec, the result is a slot that
    // reads both as a null handle and as int 0.
    const struct {
        const char* name;
        bool (GSOLibrary::*native)(GSRuntime::GSStack&);
        std::vector<GSRuntime::Slot> arguments;
    } answering[] = {
        {"IssueSecurityToken", &GSOLibrary::NativeIssueSecurityToken, {slot(id), slot(rights)}},
        {"IssueSecurityToken again", &GSOLibrary::NativeReIssueSecurityToken, {slot(token), slot(id), slot(rights)}},
        {"MergeSecurityTokens", &GSOLibrary::NativeMergeSecurityTokens, {slot(tokens)}},
        {"Validate by library", &GSOLibrary::NativeValidateByLibrary, {slot(token), slot(&library), slot(text)}},
        {"Validate by id", &GSOLibrary::NativeValidateByKUID, {slot(token), slot(id), slot(text)}},
    };
    // SCOPED_TRACE tags any failure with the row's name. ASSERT on has_value stops the row before
    // the result is read when nothing was pushed.
    for (const auto& row : answering) {
        SCOPED_TRACE(row.name);
        const std::optional<GSRuntime::Slot> pushed = CallNative(library, row.native, row.arguments);
        ASSERT_TRUE(pushed.has_value());
        EXPECT_EQ(pushed->AsHandle(), nullptr);
        EXPECT_EQ(pushed->AsInt(), 0);
    }

    // The icon natives push nothing, so CallNative answers std::nullopt. Add needs the asset's
    // spec and leaves calls at 0; blink and remove still reach the hooks.
    EXPECT_FALSE(CallNative(library, &GSOLibrary::NativeAddSystemMenuIcon, {slot(asset), slot(text), empty}));
    EXPECT_EQ(context.calls, 0);
    EXPECT_FALSE(CallNative(library, &GSOLibrary::NativeBlinkSystemMenuIcon, {GSRuntime::Slot::FromInt(3)}));
    EXPECT_EQ(context.blinks, 3);
    EXPECT_FALSE(CallNative(library, &GSOLibrary::NativeRemoveSystemMenuIcon, {}));
    EXPECT_EQ(context.calls, 1);

    // Drops the script instances the test created before the context goes out of scope.
    for (const GSRuntime::GSObjectReference* object :
         std::vector<const GSRuntime::GSObjectReference*>{text, asset, tokens, token, rights, id})
        GSRuntime::GSScriptInstance::Release(object->GetScriptInstance());
    // Detaches the hand-attached script instance before the library is destroyed.
    library.AttachScriptInstance(nullptr, &context);
}

TEST_F(Libraries, TheSpecsPlugInIsLoadedWithTheLibrary)
{
    // The live plug-in object count is taken before any library exists. It must return to the same
    // value once every library in the block is destroyed.
    const int64_t liveBefore = KNILiveObjects();
    {
        KorvelScriptContext context;
        // Only a plug-in name that resolves to a library with an entry point loads. An empty name,
        // an unknown one, and one without an entry give no plug-in.
        const struct {
            const char* plugin;
            bool loaded;
        } Cases[] = {
            {"", false}, {"kni_test_plugin", true}, {"no_such_plugin", false}, {"kni_test_plugin_no_entry", false}};
        for (const auto& row : Cases) {
            GSOLibrary library(&context, MakeSpec(row.plugin));
            EXPECT_EQ(library.GetNativePlugin() != nullptr, row.loaded) << row.plugin;
        }
    }
    EXPECT_EQ(KNILiveObjects(), liveBefore);
}

}  // namespace
