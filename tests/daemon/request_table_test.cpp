// The daemon's request table holds every row of the link's request table on its lane, and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "assetdb/protocol/kad_requests.h"
#include "daemon/request_table.h"

namespace {

struct RequestRow {
    std::int32_t code;
    const char* name;
    std::string lane;
    bool testHook;
};

// Each KAD_REQUEST or KAD_TEST_HOOK_REQUEST line of kad_requests.def becomes one element, in the
// file's order, with its name and lane turned into text by the # operator, so the lane reads
// exactly as it is spelled in the .def file.
const RequestRow RequestRows[] = {
#define KAD_REQUEST(code, name, lane) {code, #name, #lane, false},
#define KAD_TEST_HOOK_REQUEST(code, name, lane) {code, #name, #lane, true},
#include "assetdb/protocol/kad_requests.def"
};

// Returns the enumerator's own spelling so it can be compared with a row's text lane; "?" for a
// value outside these four cases, which then matches no row.
std::string LaneName(KADRequestLane lane)
{
    switch (lane) {
    case KADRequestLane::Reader:
        return "Reader";
    case KADRequestLane::Inline:
        return "Inline";
    case KADRequestLane::Fast:
        return "Fast";
    case KADRequestLane::Long:
        return "Long";
    }
    return "?";
}

TEST(RequestTable, EveryRowWithALaneIsRegisteredOnItAndEveryRowOfLaneNoneIsNot)
{
    KADRequestTable table = KADBuildRequestTable();
    // Every row must also name itself through KADRequestName. Without KORVEL_TEST_HOOKS a
    // test-hook row must have no entry; with it, the row falls through to the lane checks like any
    // other.
    for (const RequestRow& row : RequestRows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(KADRequestName(static_cast<KADRequestCode>(row.code)), row.name);
        const KADRequestEntry* entry = table.Find(row.code);
#ifndef KORVEL_TEST_HOOKS
        if (row.testHook) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
#endif
        if (row.lane == "None") {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        // ASSERT leaves the whole test on a missing entry, so the two lines below never
        // dereference null.
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->handler, nullptr);
        EXPECT_EQ(LaneName(entry->lane), row.lane);
    }
}

TEST(RequestTable, ACodeOutsideTheTableHasNoHandler)
{
    KADRequestTable table = KADBuildRequestTable();
    // Each of these codes must be absent from both the table and the name lookup; the code is
    // streamed so a failure names it.
    for (std::int32_t code : {1, 5, 77, 8999, 123456}) {
        EXPECT_EQ(table.Find(code), nullptr) << code;
        EXPECT_EQ(KADRequestName(static_cast<KADRequestCode>(code)), nullptr) << code;
    }
}

}  // namespace
