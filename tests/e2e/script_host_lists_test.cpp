// KUIDList, HTMLBuffer and LinkedList through scripts in the script host: every native with its edge cases.
#include <gtest/gtest.h>

#include "e2e/script_host_support.h"

namespace {

using HostScripts::CallRow;

// Rows run in order against shared probe state, as the counts show. Adding <kuid:1:1> twice leaves
// 1, <kuid2:1:1:2> makes 2 and <kuid:3:3> makes 3. Removing the kuid2 id and the absent <kuid:8:8>
// leaves two ids, listed in the order they were added.
TEST(ScriptHostKUIDList, DistinctIdsInOrderIndexRangeCopiesAndBadArguments)
{
    // Add returns the list's count after the call, so an unchanged count means a duplicate was
    // dropped. The add after CopySelf reports 1, so the list held nothing at that point.
    const std::string add = "$int@KuidListProbe::Add(string)";
    // At is zero-based: after the removals, index 1 is <kuid:3:3>, while 2 (one past the end) and
    // -1 both fail. Has with <kuid2:3:3:1> gives 0 although <kuid:3:3> is held, so a versioned id
    // counts as different from the plain one.
    const std::string at = "$string@KuidListProbe::At(int)";
    // The same message covers a too-large and a negative index, so the range is checked on both
    // sides.
    const std::string outOfRange = "KUIDList.GetIndexedKUID> index out of range";
    // Each row names a probe method, its arguments and the expected outcome: "ok" with the result,
    // or "fail" with the error text. Null and wrong-typed objects fail by parameter position
    // instead of returning a value.
    HostScripts::ExpectCalls(
        "kuid_list_probe.gs", "KuidListProbe",
        {
            {add, {"--str", "<kuid:1:1>"}, "ok 1"},
            {add, {"--str", "<kuid:1:1>"}, "ok 1"},
            {add, {"--str", "<kuid2:1:1:2>"}, "ok 2"},
            {add, {"--str", "<kuid:3:3>"}, "ok 3"},
            {"$void@KuidListProbe::Remove(string)", {"--str", "<kuid2:1:1:2>"}, "ok void"},
            {"$void@KuidListProbe::Remove(string)", {"--str", "<kuid:8:8>"}, "ok void"},
            {"$string@KuidListProbe::All()", {}, "ok \"<kuid:1:1><kuid:3:3>\""},
            {"$bool@KuidListProbe::Has(string)", {"--str", "<kuid:3:3>"}, "ok 1"},
            {"$bool@KuidListProbe::Has(string)", {"--str", "<kuid2:3:3:1>"}, "ok 0"},
            {at, {"--int", "1"}, "ok \"<kuid:3:3>\""},
            {at, {"--int", "2"}, "fail", outOfRange},
            {at, {"--int", "-1"}, "fail", outOfRange},
            {"$bool@KuidListProbe::SameObject()", {}, "ok 1"},
            {"$int@KuidListProbe::CopyOther()", {}, "ok 2"},
            {"$void@KuidListProbe::AddNull()", {}, "fail", "null object at parameter 1"},
            {"$bool@KuidListProbe::HasNull()", {}, "fail", "null object at parameter 1"},
            {"$void@KuidListProbe::CopyNull()", {}, "fail", "null object at parameter 1"},
            {"$void@KuidListProbe::AddBare()", {}, "fail", "incorrect parameter type at parameter 1"},
            {"$bool@KuidListProbe::Locked()", {}, "ok 0"},
            {"$int@KuidListProbe::CopySelf()", {}, "ok 0"},
            {add, {"--str", "<kuid:3:3>"}, "ok 1"},
            {"$int@KuidListProbe::Cleared()", {}, "ok 0"},
        });
}

// The buffer accumulates, and Print returns its whole text so far, so Escape's result starts with
// the earlier "<b>". Escaping turns <, > and & into entities, while double quotes and the UTF-8
// bytes of é pass through unchanged.
TEST(ScriptHostHTMLBuffer, PrintEscapeClearAndStringArguments)
{
    const std::string print = "$string@HtmlProbe::Print(string)";
    // After Clear, Empty is 1 again. The failed Print and Escape calls with a null or empty string
    // add nothing, so Text is still "x".
    const std::string escape = "$string@HtmlProbe::Escape(string)";
    HostScripts::ExpectCalls(
        "html_buffer_probe.gs", "HtmlProbe",
        {
            {"$bool@HtmlProbe::Empty()", {}, "ok 1"},
            {"$string@HtmlProbe::Text()", {}, "ok \"\""},
            {print, {"--str", "<b>"}, "ok \"<b>\""},
            {"$bool@HtmlProbe::Empty()", {}, "ok 0"},
            {escape, {"--str", "a<b & c>d \"q\" \xC3\xA9"}, "ok \"<b>a&lt;b &amp; c&gt;d \"q\" \xC3\xA9\""},
            {"$void@HtmlProbe::Clear()", {}, "ok void"},
            {"$bool@HtmlProbe::Empty()", {}, "ok 1"},
            {print, {"--str", "x"}, "ok \"x\""},
            {print, {"--null"}, "fail", "null string at parameter 1"},
            {print, {"--str", ""}, "fail", "empty string at parameter 1"},
            {escape, {"--null"}, "fail", "null string at parameter 1"},
            {escape, {"--str", ""}, "fail", "empty string at parameter 1"},
            {"$string@HtmlProbe::Text()", {}, "ok \"x\""},
            // CR LF and LF CR are one break each, LF LF two.
            {"$string@HtmlProbe::Breaks()", {}, "ok \"a<br>b<br>c<br><br>d<br>e\""},
        });
}

// Add takes a name, a value and two flags, and returns the count. Repeating the first row keeps 1.
// Changing the third argument, the value, the case of the name ("B") or the fourth argument each
// makes a new item, up to 6. Names prints name:value per item. Of AddNull and the two AddNameless
// calls, only one ":0" item shows.
TEST(ScriptHostLinkedList, UniqueAppendsAndSortByName)
{
    const std::string add = "$int@LinkedProbe::Add(string,int,bool,bool)";
    // Sort orders by name alone, by byte: the empty name comes first and "B" before "a". The four
    // "b" items are not ordered by value, since b:2 sits between b:1 items.
    HostScripts::ExpectCalls("linked_list_probe.gs", "LinkedProbe",
                             {
                                 {add, {"--str", "b", "--int", "1", "--int", "1", "--int", "1"}, "ok 1"},
                                 // Equal in name, value and object: not added again.
                                 {add, {"--str", "b", "--int", "1", "--int", "1", "--int", "1"}, "ok 1"},
                                 {add, {"--str", "b", "--int", "1", "--int", "0", "--int", "1"}, "ok 2"},
                                 {add, {"--str", "b", "--int", "2", "--int", "1", "--int", "1"}, "ok 3"},
                                 {add, {"--str", "B", "--int", "1", "--int", "1", "--int", "1"}, "ok 4"},
                                 {add, {"--str", "a", "--int", "1", "--int", "1", "--int", "0"}, "ok 5"},
                                 {add, {"--str", "b", "--int", "1", "--int", "1", "--int", "0"}, "ok 6"},
                                 {"$void@LinkedProbe::AddNull(bool)", {"--int", "1"}, "ok void"},
                                 {"$void@LinkedProbe::AddNameless(bool)", {"--int", "1"}, "ok void"},
                                 {"$void@LinkedProbe::AddNameless(bool)", {"--int", "1"}, "ok void"},
                                 {"$string@LinkedProbe::Names()", {}, "ok \"b:1,b:1,b:2,B:1,a:1,b:1,:0,\""},
                                 {"$string@LinkedProbe::Sort()", {}, "ok \":0,B:1,a:1,b:1,b:2,b:1,b:1,\""},
                                 {"$void@LinkedProbe::SortNullArray()", {}, "fail", "null object at parameter 1"},
                             });
}

// Sorting an empty list gives "", and a one-item list comes back as it was. After PlaceNull(2) the
// output has three entries: the null, printed "-", first, then a:2 and b:1, with c:3 no longer
// present.
TEST(ScriptHostLinkedList, SortPutsNullElementsFirstAndKeepsShortArrays)
{
    const std::string add = "$int@LinkedProbe::Add(string,int,bool,bool)";
    HostScripts::ExpectCalls("linked_list_probe.gs", "LinkedProbe",
                             {
                                 {"$string@LinkedProbe::Sort()", {}, "ok \"\""},
                                 {add, {"--str", "b", "--int", "1", "--int", "0", "--int", "0"}, "ok 1"},
                                 {"$string@LinkedProbe::Sort()", {}, "ok \"b:1,\""},
                                 {add, {"--str", "a", "--int", "2", "--int", "0", "--int", "0"}, "ok 2"},
                                 {add, {"--str", "c", "--int", "3", "--int", "0", "--int", "0"}, "ok 3"},
                                 {"$void@LinkedProbe::PlaceNull(int)", {"--int", "2"}, "ok void"},
                                 {"$string@LinkedProbe::Sort()", {}, "ok \"-a:2,b:1,\""},
                             });
}

// Numbers where the natives expect the name and the data object (values
// that would be wild addresses) count as no name and no object: items that
// differ only there are equal, and sorting keeps their order.
TEST(ScriptHostLinkedList, AnotherLayoutOfLinkedDataIsReadWithoutItsNumbersAsReferences)
{
    // Here all four arguments are numbers, and the first and third are read where the name and
    // object would be. The first two rows differ only there, so the count stays 1. The value-1 and
    // value-2 rows bring it to 3, and Sort gives 3,1,2, the order of adding.
    const std::string add = "$int@OwnLayoutProbe::Add(int,int,int,bool)";
    HostScripts::ExpectCalls(
        "linked_list_own_layout.gs", "OwnLayoutProbe",
        {
            {add, {"--int", "1094795585", "--int", "3", "--int", "1111638594", "--int", "1"}, "ok 1"},
            {add, {"--int", "1128481603", "--int", "3", "--int", "1145324612", "--int", "1"}, "ok 1"},
            {add, {"--int", "1162167621", "--int", "1", "--int", "1179010630", "--int", "1"}, "ok 2"},
            {add, {"--int", "1195853639", "--int", "2", "--int", "1212696648", "--int", "0"}, "ok 3"},
            {"$string@OwnLayoutProbe::Sort()", {}, "ok \"3,1,2,\""},
        });
}

}  // namespace
