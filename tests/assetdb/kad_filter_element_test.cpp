// Search filters: the wire form against hand-written bytes, text forms, equality, and hostile trees.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "foundation/streams/t_buffer.h"
#include "assetdb/kad_filter_element.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One group header with a child count, as a run of bytes.
void AppendGroupHeader(Bytes& bytes, uint8_t childCount)
{
    // Writes the same leading bytes as the group in the hand-written category tree, with the child
    // count as the low byte of a little-endian 32-bit word, so only counts up to 255 can be made
    // here; the nesting tests need only 0 and 1.
    bytes.insert(bytes.end(), {'p', 'u', 'r', 'g', 1, 0, childCount, 0, 0, 0});
}

// Copies exactly the DataLength bytes the writer produced, so the comparisons below fail on any
// extra or missing trailing byte.
Bytes WireOf(const KADFilterElement* element)
{
    TBuffer buffer;
    WriteFilterElement(buffer, element);
    return Bytes(buffer.Data(), buffer.Data() + buffer.DataLength());
}

// Rewind is needed so the reader starts at the first written byte; a failed read comes back as an
// empty pointer.
std::unique_ptr<KADFilterElement> ReadBytes(const Bytes& bytes)
{
    TBuffer buffer;
    buffer.Write(bytes.data(), int64_t(bytes.size()));
    buffer.Rewind();
    return std::unique_ptr<KADFilterElement>(ReadFilterElement(buffer));
}

TEST(KADFilterElement, NoFilterIsTheWordZeroAlone)
{
    // The null tree is written as one zero 32-bit word, which ReadFilterElement refuses further
    // down.
    EXPECT_EQ(WireOf(nullptr), (Bytes{0, 0, 0, 0}));
}

TEST(KADFilterElement, SearchByCategoryTreeMatchesHandWrittenBytes)
{
    // The group's count word says 2 and is followed by each child's full form in the order added.
    KADFilterElementGroup group;
    group.AddElement(new KADFilterElementString(FilterStringCategoryList, Zel::PString("TR")));
    group.AddElement(new KADFilterElementBool(FilterBoolLocal));
    // "grup" goes out as "purg": the first letter is the most significant byte.
    Bytes expected = {'p', 'u', 'r', 'g', 1, 0,   2,   0, 0, 0,   'n', 'r', 't', 's', 1, 0, 0,
                      0,   3,   0,   0,   0, 'T', 'R', 0, 0, 'l', 'o', 'o', 'b', 0,   0, 0, 0};
    EXPECT_EQ(WireOf(&group), expected);
}

TEST(KADFilterElement, LeafBodiesMatchHandWrittenBytes)
{
    // Traced: type code, key 2 as a 32-bit word, low 5, high 0xFFFFFFFF, then one byte per bound
    // flag, 1 for true and 0 for false.
    KADFilterElementInt interval(2, 5, 0xFFFFFFFFu, true, false);
    Bytes intBytes = {'e', 't', 'n', 'i', 2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0};
    EXPECT_EQ(WireOf(&interval), intBytes);

    // 0x100000002 goes out as eight little-endian bytes 2,0,0,0,1,0,0,0 and -1 as eight 0xFF
    // bytes; the two flags follow.
    KADFilterElementTimestamp times(1, 0x100000002LL, -1, false, true);
    Bytes timeBytes = {'e', 'm', 'i', 't',  1,    0,    0,    0,    2,    0,    0,    0, 1,
                       0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1};
    EXPECT_EQ(WireOf(&times), timeBytes);

    // KUID(7, 9, 1) gives content 9, then (1 << 25) | 7 = 0x02000007, little-endian 7,0,0,2, after
    // key 0 and a count of 1.
    KADFilterElementAssetID ids;
    ids.Insert(KUID(7, 9, 1));
    // A KUID in a stream: content, then (version << 25) | user.
    Bytes idBytes = {'t', 's', 's', 'a', 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 2};
    EXPECT_EQ(WireOf(&ids), idBytes);
}

TEST(KADFilterElement, WireFormReadsBackToAnEqualTree)
{
    KADFilterElementGroup group;
    group.AddElement(new KADFilterElementString(FilterStringAssetName, Zel::PString("\"Big Boy\"")));
    group.AddNegatedGroup(new KADFilterElementBool(FilterBoolObsolete));
    group.AddElement(new KADFilterElementInt(0, 4, 5, true, true));
    auto ids = new KADFilterElementAssetID();
    ids->Insert(KUID(1, 2, 0));
    ids->Insert(KUID(-3, 4, 127));
    group.AddElement(ids);
    group.AddElement(new KADFilterElementTimestamp(0, 10, 20, false, false));

    // Checks equality in both directions and then that writing the read tree reproduces the same
    // bytes, so nothing is lost on the way back.
    std::unique_ptr<KADFilterElement> read = ReadBytes(WireOf(&group));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Equals(group));
    EXPECT_TRUE(group.Equals(*read));
    EXPECT_EQ(WireOf(read.get()), WireOf(&group));
}

TEST(KADFilterElement, QuotedAssetNameLosesItsQuotesAndMatchesExactly)
{
    KADFilterElementString quoted(FilterStringAssetName, Zel::PString("\"Big\""));
    EXPECT_STREQ(quoted.GetValueText().c_str(), "Big");
    EXPECT_TRUE(quoted.ExactMatch());

    // A lone quote counts as neither the opening nor the closing one, so the text stays as given
    // and the match is not exact.
    KADFilterElementString lone(FilterStringAssetName, Zel::PString("\""));
    EXPECT_STREQ(lone.GetValueText().c_str(), "\"");
    EXPECT_FALSE(lone.ExactMatch());

    // Only the asset name is unquoted.
    KADFilterElementString category(FilterStringCategoryList, Zel::PString("\"TR\""));
    EXPECT_STREQ(category.GetValueText().c_str(), "\"TR\"");
    EXPECT_FALSE(category.ExactMatch());
}

TEST(KADFilterElement, KeyNamesAndTextForms)
{
    struct Case {
        std::unique_ptr<KADFilterElement> element;
        const char* key;
        const char* value;
    };
    auto ids = std::make_unique<KADFilterElementAssetID>(1);
    ids->Insert(KUID(2, 3, 0));
    ids->Insert(KUID(1, 5, 4));
    // The element passed to the constructor comes first, which the text form "(faulty:true...)"
    // below shows.
    auto group = std::make_unique<KADFilterElementGroup>(new KADFilterElementBool(FilterBoolFaulty));
    group->AddElement(new KADFilterElementString(FilterStringRegionList, Zel::PString("US")));
    // Bool keys 19 and -1 and string key 5 fall outside the known names and read "unknown";
    // 0xFFFFFFFF prints as -1; a version of 0 prints as kuid and any other as kuid2; the group
    // joins its children's key:value texts with no separator.
    Case cases[] = {
        {std::make_unique<KADFilterElementBool>(18), "has-script-source", "true"},
        {std::make_unique<KADFilterElementBool>(19), "unknown", "true"},
        {std::make_unique<KADFilterElementBool>(-1), "unknown", "true"},
        {std::make_unique<KADFilterElementString>(5, Zel::PString("x")), "unknown", "x"},
        {std::make_unique<KADFilterElementInt>(0, 1, 5, false, true), "local-rating", "(1,5]"},
        {std::make_unique<KADFilterElementInt>(2, 0xFFFFFFFFu, 3, true, false), "version", "[-1,3)"},
        {std::make_unique<KADFilterElementTimestamp>(1, 0x500000007LL, 9, true, true), "modification-timestamp",
         "[7,9]"},
        {std::move(ids), "profile-map", "(<kuid2:1:5:4>,<kuid:2:3>,)"},
        {std::move(group), "group", "(faulty:trueregion-list:US)"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.element->GetKeyName().c_str(), c.key);
        EXPECT_STREQ(c.element->GetValueText().c_str(), c.value) << c.key;
    }
}

TEST(KADFilterElement, EqualityFollowsKeyAndValueTextAndGroupOrder)
{
    // The intervals differ only in the low bound being open, yet that is enough to make them
    // unequal.
    KADFilterElementInt open(0, 1, 5, false, true);
    KADFilterElementInt closed(0, 1, 5, true, true);
    EXPECT_FALSE(open.Equals(closed));
    EXPECT_TRUE(open.Equals(KADFilterElementInt(0, 1, 5, false, true)));

    KADFilterElementGroup ab;
    ab.AddElement(new KADFilterElementBool(FilterBoolLocal));
    ab.AddElement(new KADFilterElementBool(FilterBoolFaulty));
    KADFilterElementGroup ba;
    ba.AddElement(new KADFilterElementBool(FilterBoolFaulty));
    ba.AddElement(new KADFilterElementBool(FilterBoolLocal));
    EXPECT_FALSE(ab.Equals(ba));

    // Same children in the same order as ab, so they are equal until the negation flag alone tells
    // them apart.
    KADFilterElementGroup negated;
    negated.AddElement(new KADFilterElementBool(FilterBoolLocal));
    negated.AddElement(new KADFilterElementBool(FilterBoolFaulty));
    EXPECT_TRUE(ab.Equals(negated));
    negated.SetNegated(true);
    EXPECT_FALSE(ab.Equals(negated));
    // A leaf is never equal to a group, whatever the texts.
    EXPECT_FALSE(ab.Equals(KADFilterElementBool(FilterBoolLocal)));
}

TEST(KADFilterElement, CreateKnowsTheSixCodesAndTheirDefaults)
{
    // None of these four codes creates an element.
    for (int32_t code : {0, 1, 0x67727571, -1})
        EXPECT_EQ(CreateFilterElement(code), nullptr) << code;
    std::unique_ptr<KADFilterElement> boolean(CreateFilterElement(FilterTypeBool));
    EXPECT_STREQ(boolean->GetKeyName().c_str(), "locally-available");
    std::unique_ptr<KADFilterElement> interval(CreateFilterElement(FilterTypeInt));
    EXPECT_STREQ(interval->GetKeyName().c_str(), "author");
    // A default interval has both bounds 0 and both open.
    EXPECT_STREQ(interval->GetValueText().c_str(), "(0,0)");
    std::unique_ptr<KADFilterElement> group(CreateFilterElement(FilterTypeGroup));
    EXPECT_STREQ(group->GetValueText().c_str(), "()");
}

// An id list read from the wire holds each id once, in order, whatever the
// order and repeats it arrived in, and answers membership.
TEST(KADFilterElement, AnIdListIsHeldSortedAndOnce)
{
    const KUID sent[] = {KUID(9, 7, 2), KUID(1, 5, 0), KUID(9, 7, 2), KUID(-3, 4, 127), KUID(1, 5, 1)};
    TBuffer buffer;
    // Writes the id list by hand: type code, key 0, a count of five, then the five ids with
    // KUID(9, 7, 2) repeated.
    buffer.WriteInt32(FilterTypeAssetID);
    buffer.WriteInt32(0);
    buffer.WriteInt32(int32_t(std::size(sent)));
    for (const KUID& id : sent)
        buffer.WriteKUID(id);
    buffer.Rewind();
    std::unique_ptr<KADFilterElement> element(ReadFilterElement(buffer));
    ASSERT_NE(element, nullptr);
    const auto& ids = static_cast<const KADFilterElementAssetID&>(*element);
    // The repeat is dropped and the four remaining ids come back in this ascending order, whatever
    // order they were sent in.
    EXPECT_EQ(ids.Ids(), (std::vector<KUID>{KUID(-3, 4, 127), KUID(1, 5, 0), KUID(1, 5, 1), KUID(9, 7, 2)}));
    EXPECT_TRUE(ids.Contains(KUID(1, 5, 1)));
    EXPECT_FALSE(ids.Contains(KUID(1, 5, 2)));

    KADFilterElementAssetID built;
    for (const KUID& id : sent)
        built.Insert(id);
    EXPECT_EQ(built.Ids(), ids.Ids());
    EXPECT_EQ(WireOf(&built), WireOf(element.get()));
}

// A tree of more elements than any filter a person builds is refused; at
// the limit it is read, and the count starts again with every tree.
TEST(KADFilterElement, ATreeOfTooManyElementsIsRefused)
{
    auto group = [](int32_t children) {
        // Writes the child count as a full little-endian word, so counts past 255 can be built
        // here, unlike AppendGroupHeader.
        Bytes bytes = {'p', 'u', 'r', 'g', 0, 0};
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(uint32_t(children) >> shift));
        for (int32_t i = 0; i < children; ++i)
            bytes.insert(bytes.end(), {'l', 'o', 'o', 'b', 0, 0, 0, 0});
        return bytes;
    };
    // The group itself counts, so `most` bool children plus the group make exactly MaximumElements
    // elements.
    const int32_t most = KADFilterElementGroup::MaximumElements - 1;
    EXPECT_NE(ReadBytes(group(most)), nullptr);
    EXPECT_EQ(ReadBytes(group(most + 1)), nullptr);
    // Repeating the read at the limit after a refusal shows the count is not carried over from the
    // earlier tree.
    EXPECT_NE(ReadBytes(group(most)), nullptr);
}

TEST(KADFilterElement, HostileTreesFailOrStopWithoutAllocatingAhead)
{
    // An unknown child code fails the whole tree.
    Bytes unknownChild = {'p', 'u', 'r', 'g', 1, 0, 2, 0, 0, 0, 'l', 'o', 'o', 'b', 0, 0, 0, 0, 'x', 'x', 'x', 'x'};
    // The count says 2, one bool follows, then four bytes no element code matches, so the whole
    // tree is refused.
    EXPECT_EQ(ReadBytes(unknownChild), nullptr);
    EXPECT_EQ(ReadBytes(Bytes{0, 0, 0, 0}), nullptr);
    EXPECT_EQ(ReadBytes(Bytes{}), nullptr);

    // A child count of two billion with no children behind it.
    Bytes hugeGroup = {'p', 'u', 'r', 'g', 1, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    // The data ends long before the 0x7FFFFFFF children the count claims, and the group is
    // refused.
    EXPECT_EQ(ReadBytes(hugeGroup), nullptr);

    // An id count of two billion with one id behind it keeps that one.
    Bytes hugeIds = {'t', 's', 's', 'a', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 9, 0, 0, 0, 7, 0, 0, 2};
    // The same single id as in the hand-written bytes follows an id count of 0x7FFFFFFF; the read
    // keeps the one id present instead of failing.
    std::unique_ptr<KADFilterElement> ids = ReadBytes(hugeIds);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(static_cast<KADFilterElementAssetID&>(*ids).Ids().size(), 1u);

    // Nesting deeper than the limit is refused instead of exhausting the stack.
    Bytes deep;
    // One hundred thousand groups, each claiming one child that is the next group and none ever
    // closed.
    for (int i = 0; i < 100000; ++i)
        AppendGroupHeader(deep, 1);
    EXPECT_EQ(ReadBytes(deep), nullptr);

    Bytes allowed;
    // MaximumDepth - 1 single-child groups plus an empty innermost one reach exactly MaximumDepth
    // levels, which is still read.
    for (int i = 0; i < KADFilterElementGroup::MaximumDepth - 1; ++i)
        AppendGroupHeader(allowed, 1);
    AppendGroupHeader(allowed, 0);
    EXPECT_NE(ReadBytes(allowed), nullptr);
}

}  // namespace
