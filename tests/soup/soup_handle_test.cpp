// SoupHandle: defaults on a null handle, setter order, typed reads through conversion, sharing.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "soup/acs_raw_data.h"
#include "soup/soup_handle.h"
#include "soup/tdb_container_tag.h"
#include "soup_test_support.h"

namespace {

using SoupTest::TagNames;

// Every read on a handle with no root returns the caller's default or an empty value instead of
// failing. A unique name asked of such a handle starts from "0".
TEST(SoupHandle, EveryReadOnANullHandleGivesItsDefault)
{
    const SoupHandle soup;
    const Zel::PString name("a");
    EXPECT_EQ(soup.CountTags(), 0);
    EXPECT_TRUE(soup.IsEmpty());
    EXPECT_FALSE(soup.HasNamedTag(name));
    EXPECT_EQ(soup.GetNamedTagType(name), 0);
    EXPECT_TRUE(soup.GetIndexedTagName(0).IsEmpty());
    EXPECT_TRUE(soup.GetNamedSoup(name).IsEmpty());
    EXPECT_TRUE(soup.GetIndexedSoup(0).IsEmpty());
    EXPECT_FALSE(soup.GetNamedTagBlock(name));
    EXPECT_TRUE(soup.GetNamedTag(name).IsEmpty());
    EXPECT_EQ(soup.GetNamedTagAsInt(name, 42), 42);
    EXPECT_TRUE(soup.GetNamedTagAsBool(name, true));
    EXPECT_FLOAT_EQ(soup.GetNamedTagAsFloat(name, 1.5f), 1.5f);
    EXPECT_EQ(soup.GetNamedTagAsKUID(name, KUID(1, 2, 3)), KUID(1, 2, 3));
    FloatArray camera;
    EXPECT_FALSE(soup.GetCameraList(camera));
    EXPECT_STREQ(soup.MakeUniqueTagName().c_str(), "0");
}

// Setting a name that is already held places the new value last, so the order becomes b then a,
// not a then b.
TEST(SoupHandle, ResettingATagMovesItToTheEnd)
{
    SoupHandle soup;
    soup.SetNamedTagInt(Zel::PString("a"), 1);
    soup.SetNamedTagInt(Zel::PString("b"), 2);
    soup.SetNamedTagInt(Zel::PString("a"), 3);
    EXPECT_EQ(TagNames(soup), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(soup.GetNamedTagAsInt(Zel::PString("a"), 0), 3);
}

// An empty tag counts in CountTags, but HasNamedTag does not find it, so MakeUniqueTagName still
// offers its name "0". An empty text is different: it is a found text tag, yet it has no raw
// block.
TEST(SoupHandle, EmptyTagsAndEmptyTexts)
{
    SoupHandle soup;
    soup.SetNamedTagEmpty(Zel::PString("0"));
    EXPECT_FALSE(soup.HasNamedTag(Zel::PString("0")));
    EXPECT_EQ(soup.CountTags(), 1);
    EXPECT_STREQ(soup.MakeUniqueTagName().c_str(), "0");

    soup.SetNamedTag(Zel::PString("t"), "");
    EXPECT_TRUE(soup.HasNamedTag(Zel::PString("t")));
    EXPECT_EQ(soup.GetNamedTagType(Zel::PString("t")), SoupTypeText);
    EXPECT_TRUE(soup.GetNamedTag(Zel::PString("t")).IsEmpty());
    EXPECT_FALSE(soup.GetNamedTagBlock(Zel::PString("t")));
}

// The typed getters convert from whatever type is stored. Text "5" reads as int 5. "1,2" and a
// two-float list are not a single int, so the default -1 comes back. Float 2.5 reads as int 2. Int
// 3 read as an asset id gives user -1, content 3, version 127. A stored id prints in the plain
// kuid form.
TEST(SoupHandle, TypedReadsAlwaysConvert)
{
    SoupHandle soup;
    soup.SetNamedTag(Zel::PString("text5"), "5");
    soup.SetNamedTag(Zel::PString("pair"), "1,2");
    soup.SetNamedTagFloat(Zel::PString("f"), 2.5f);
    soup.SetNamedTagInt(Zel::PString("i"), 3);
    FloatArray two;
    two.Add(1);
    two.Add(2);
    soup.SetNamedTagFloatList(Zel::PString("list"), two);
    soup.SetNamedTagKUID(Zel::PString("k"), KUID(5, 100, 0));

    EXPECT_EQ(soup.GetNamedTagAsInt(Zel::PString("text5"), -1), 5);
    EXPECT_EQ(soup.GetNamedTagAsInt(Zel::PString("pair"), -1), -1);
    EXPECT_EQ(soup.GetNamedTagAsInt(Zel::PString("f"), -1), 2);
    EXPECT_EQ(soup.GetNamedTagAsInt(Zel::PString("list"), -1), -1);
    EXPECT_EQ(soup.GetNamedTagAsKUID(Zel::PString("i"), NullKUID), KUID(-1, 3, 127));
    EXPECT_FLOAT_EQ(soup.GetNamedTagAsFloat(Zel::PString("i"), 0), 3.0f);
    EXPECT_STREQ(soup.GetNamedTag(Zel::PString("f")).c_str(), "2.5");
    EXPECT_STREQ(soup.GetNamedTag(Zel::PString("list")).c_str(), "1,2");
    EXPECT_STREQ(soup.GetNamedTag(Zel::PString("k")).c_str(), "<kuid:5:100>");
    EXPECT_EQ(soup.GetNamedTagAsKUID(Zel::PString("k"), NullKUID), KUID(5, 100, 0));
    EXPECT_TRUE(soup.GetNamedTagAsBool(Zel::PString("text5"), false));
}

TEST(SoupHandle, FloatListsAndTheCamera)
{
    SoupHandle soup;
    FloatArray values;
    for (float v : {1.0f, 2.0f, 3.0f})
        values.Add(v);
    // After three adds the capacity is a multiple of 8.
    EXPECT_EQ(values.Capacity() % 8, 0);
    soup.SetNamedTagFloatList(Zel::PString("camera"), values);
    FloatArray camera;
    ASSERT_TRUE(soup.GetCameraList(camera));
    ASSERT_EQ(camera.Count(), 3);
    EXPECT_FLOAT_EQ(camera[2], 3.0f);
    // An empty array only removes the tag.
    soup.SetNamedTagFloatList(Zel::PString("camera"), FloatArray());
    EXPECT_EQ(soup.CountTags(), 0);
    // A text camera converts through the float converter.
    soup.SetNamedTag(Zel::PString("camera"), "2.5");
    ASSERT_TRUE(soup.GetCameraList(camera));
    EXPECT_EQ(camera.Count(), 1);
}

// Stored sub-soups are shared, not copied. Changes made through child after it is stored show
// through the parent, and the handle returned by GetNamedSoup refers to that same soup.
TEST(SoupHandle, SubSoupsAreShared)
{
    SoupHandle parent;
    SoupHandle child;
    parent.SetNamedSoup(Zel::PString("child"), child);
    child.SetNamedTagInt(Zel::PString("x"), 7);
    EXPECT_EQ(parent.GetNamedSoup(Zel::PString("child")).GetNamedTagAsInt(Zel::PString("x"), 0), 7);
    // And changes through the looked-up handle show in the parent.
    SoupHandle again = parent.GetNamedSoup(Zel::PString("child"));
    again.SetNamedTagInt(Zel::PString("y"), 8);
    EXPECT_EQ(child.GetNamedTagAsInt(Zel::PString("y"), 0), 8);
}

TEST(SoupHandle, ASoupCannotBeStoredInsideItself)
{
    // Both member pointers have one signature, so the loop runs the same checks against the setter
    // and the adder.
    for (auto store : {&SoupHandle::SetNamedSoup, &SoupHandle::AddNamedSoup}) {
        SoupHandle parent;
        SoupHandle child;
        (parent.*store)(Zel::PString("child"), child);
        SoupHandle grandchild;
        (child.*store)(Zel::PString("grandchild"), grandchild);
        (grandchild.*store)(Zel::PString("loop"), parent);
        (parent.*store)(Zel::PString("self"), parent);
        // The store into a descendant and the store into itself were both refused, so grandchild
        // stays empty and parent holds only child.
        EXPECT_EQ(grandchild.CountTags(), 0);
        EXPECT_EQ(parent.CountTags(), 1);
        // Writing terminates because no cycle was made.
        EXPECT_FALSE(SoupTest::WriteText(parent).empty());
    }
}

// For names not yet held, each adder must produce the same text and binary bytes as the matching
// setter. This covers an id, a sub-soup, a text containing a semicolon and an empty text.
TEST(SoupHandle, AddersAppendWhatTheSettersStoreForNewNames)
{
    const KUID first(424243, 1, 0);
    const KUID second(424243, 2, 3);
    SoupHandle viaSetters;
    SoupHandle viaAdders;
    SoupHandle entry;
    entry.SetNamedTagInt(Zel::PString("x"), 7);
    viaSetters.SetNamedTagKUID(Zel::PString("0"), first);
    viaSetters.SetNamedSoup(Zel::PString("<kuid:424243:1>"), entry);
    viaSetters.SetNamedTag(Zel::PString("<kuid:424243:2>"), "SY;SCEN");
    viaSetters.SetNamedTag(Zel::PString("<kuid:424243:3>"), "");
    viaAdders.AddNamedTagKUID(Zel::PString("0"), first);
    viaAdders.AddNamedSoup(Zel::PString("<kuid:424243:1>"), entry);
    viaAdders.AddNamedTag(Zel::PString("<kuid:424243:2>"), "SY;SCEN");
    viaAdders.AddNamedTag(Zel::PString("<kuid:424243:3>"), "");
    EXPECT_EQ(SoupTest::WriteText(viaAdders), SoupTest::WriteText(viaSetters));
    EXPECT_EQ(SoupTest::WriteBinary(viaAdders), SoupTest::WriteBinary(viaSetters));

    // A name already held is added again behind it; look-ups find the first.
    viaAdders.AddNamedTagKUID(Zel::PString("0"), second);
    EXPECT_EQ(TagNames(viaAdders),
              (std::vector<std::string>{"0", "<kuid:424243:1>", "<kuid:424243:2>", "<kuid:424243:3>", "0"}));
    EXPECT_EQ(viaAdders.GetNamedTagAsKUID(Zel::PString("0"), KUID()), first);
}

TEST(SoupHandle, UniqueTagNameIsTheFirstNumberNoLookUpFinds)
{
    // Numbered, odd and empty tags, some names twice: the answer is the
    // first of "0", "1", ... that a look-up by name does not find, which for
    // a name held twice is decided by its first tag.
    const char* names[] = {"0", "1", "2", "3", "5", "00", "01", "+1", "1 ", "a", "10"};
    // The fixed seed makes the 400 random soups the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(2026);
    for (int round = 0; round < 400; ++round) {
        SoupHandle soup;
        // Tags are added straight onto the root container so that duplicate names become separate
        // entries; the handle's setters would instead replace them.
        ChunkRef root = soup.GetContainer();
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i) {
            // About one tag in three is empty, and look-ups by name skip such tags, so an empty
            // tag named "0" on its own does not block the answer "0".
            const bool empty = random() % 3 == 0;
            root->AddNamedTag(Zel::PString(names[random() % std::size(names)]),
                              root->CreateDataTag(empty ? SoupTypeNone : SoupTypeInt,
                                                  empty ? RawDataRef() : ACSRawDataCore::Copy("\1\0\0\0", 4)));
        }
        int expected = 0;
        while (soup.HasNamedTag(Zel::PString(std::to_string(expected))))
            ++expected;
        // Printing the soup's text on failure shows which names and empty tags led to the
        // mismatch.
        EXPECT_EQ(soup.MakeUniqueTagName().View(), std::to_string(expected)) << SoupTest::WriteText(soup);
    }
}

// The same sub-soup stored under two names is two tags. Removing by name drops only the named tag,
// not every tag that refers to the shared soup.
TEST(SoupHandle, RemovingOneOfTwoNamesOfASharedSubSoupRemovesThatName)
{
    SoupHandle parent;
    SoupHandle shared;
    parent.SetNamedSoup(Zel::PString("a"), shared);
    parent.SetNamedSoup(Zel::PString("b"), shared);
    parent.RemoveNamedTag(Zel::PString("b"));
    EXPECT_EQ(TagNames(parent), (std::vector<std::string>{"a"}));
}

// Copy duplicates deeply, sub-soups included, so later changes to original or inner never reach
// copy. CopyRef makes shared refer to the original's soup, so shared sees the new value of a.
TEST(SoupHandle, CopyIsIndependentAndCopyRefShares)
{
    SoupHandle original;
    original.SetNamedTagInt(Zel::PString("a"), 1);
    SoupHandle inner;
    inner.SetNamedTagInt(Zel::PString("x"), 1);
    original.SetNamedSoup(Zel::PString("inner"), inner);

    SoupHandle copy;
    copy.Copy(original);
    SoupHandle shared;
    original.CopyRef(shared);
    original.SetNamedTagInt(Zel::PString("a"), 2);
    inner.SetNamedTagInt(Zel::PString("x"), 2);
    EXPECT_EQ(copy.GetNamedTagAsInt(Zel::PString("a"), 0), 1);
    EXPECT_EQ(copy.GetNamedSoup(Zel::PString("inner")).GetNamedTagAsInt(Zel::PString("x"), 0), 1);
    EXPECT_EQ(shared.GetNamedTagAsInt(Zel::PString("a"), 0), 2);
    // Copying a soup onto itself keeps its tags.
    copy.Copy(copy);
    EXPECT_EQ(copy.GetNamedTagAsInt(Zel::PString("a"), 0), 1);
}

// A chunk counts as absent when it is the null chunk or a data tag with no type and no data. A
// container tag is kept as the root.
TEST(SoupHandle, FromChunkRefusesAbsentChunks)
{
    EXPECT_TRUE(SoupHandle::FromChunk(ACSChunk::GetNullChunk()).IsEmpty());
    EXPECT_FALSE(SoupHandle::FromChunk(ACSChunk::GetNullChunk()).Root());
    EXPECT_FALSE(SoupHandle::FromChunk(ChunkRef::Adopt(new TDBDataTag(SoupTypeNone, nullptr))).Root());
    EXPECT_TRUE(SoupHandle::FromChunk(ChunkRef::Adopt(new TDBContainerTag())).Root());
}

// A data tag that holds a value is kept as the root, but setters ignore it: no tag is added and
// the root keeps its int type.
TEST(SoupHandle, SettersOnADataChunkRootDoNothing)
{
    int32_t value = 5;
    SoupHandle soup =
        SoupHandle::FromChunk(ChunkRef::Adopt(new TDBDataTag(SoupTypeInt, ACSRawDataCore::Copy(&value, 4))));
    soup.SetNamedTagInt(Zel::PString("a"), 1);
    EXPECT_EQ(soup.CountTags(), 0);
    EXPECT_EQ(soup.Root()->GetType(), SoupTypeInt);
}

// Each index yields a name and a text. An int tag gives its decimal text, and an empty tag gives
// an empty text but still counts. An index past the last tag returns false.
TEST(SoupHandle, IndexedTagText)
{
    SoupHandle soup;
    soup.SetNamedTagInt(Zel::PString("n"), 12);
    soup.SetNamedTagEmpty(Zel::PString("e"));
    Zel::PString name;
    Zel::PString text;
    ASSERT_TRUE(soup.GetIndexedTagText(0, name, text));
    EXPECT_STREQ(name.c_str(), "n");
    EXPECT_STREQ(text.c_str(), "12");
    ASSERT_TRUE(soup.GetIndexedTagText(1, name, text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(soup.GetIndexedTagText(2, name, text));
}

}  // namespace
