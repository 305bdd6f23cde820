// The compressor flag texture conversion asks for, answered by the real daemon from kaddaemon.cfg.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assetdb/kad_texture_convert_rpc.h"
#include "online_client_test_support.h"

namespace {

// A line of kaddaemon.cfg and the flag the daemon must answer with it.
using FlagCase = std::pair<const char*, bool>;

class CompressorFlagTest : public ConnectedClientTest, public ::testing::WithParamInterface<FlagCase> {
protected:
    std::string ExtraConfig() const override { return GetParam().first; }
};

TEST_P(CompressorFlagTest, IsTheConfiguredValue)
{
    EXPECT_EQ(KADTextureConvertFileRPC::QueryCompressorFlag(), GetParam().second) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(Config, CompressorFlagTest,
                         ::testing::Values(FlagCase{"", true}, FlagCase{"texture-hw-accel-off 0\n", false},
                                           FlagCase{"texture-hw-accel-off 1\n", true}));

}  // namespace
