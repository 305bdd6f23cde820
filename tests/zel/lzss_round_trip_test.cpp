// LZSS round trips at every level over text, binary and degenerate inputs, checked against an independent coder.
#include <gtest/gtest.h>

#include "lzss_reference_encoder.h"
#include "support/lzss_test_support.h"

using namespace LZSSTest;

namespace {

// A named input; the name is carried into every failure message so a failing case can be told
// apart.
struct Sample {
    const char* name;
    Bytes bytes;
};

std::vector<Sample> Samples()
{
    // Empty, one-byte and seven-byte inputs, runs of one value, noise, and text at sizes on either
    // side of 256 and 4096.
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"seven bytes", FromText("abcdefg")},
        {"all equal 300", Bytes(300, 0)},
        {"all equal 70000", Bytes(70000, 0xAA)},
        {"incompressible 3000", Noise(3000)},
        {"incompressible 40000", Noise(40000, 5)},
        {"text 255", SampleText(255)},
        {"text 256", SampleText(256)},
        {"text 4097", SampleText(4097)},
        {"text 9000", SampleText(9000)},
        {"text 120000", SampleText(120000)},
        {"binary 33100", SampleBinary(33100)},
        {"binary 150000", SampleBinary(150000)},
        {"mixed 200000", SampleMixed(200000)},
    };
}

}  // namespace

TEST(LZSSRoundTrip, EveryLevelReproducesTheInput)
{
    for (const Sample& sample : Samples()) {
        // Levels 0 through 10 are each tried.
        for (int level = 0; level <= 10; ++level) {
            const Bytes stream = Compress(sample.bytes, level);
            ASSERT_FALSE(stream.empty()) << sample.name << " level " << level;
            // A stream may grow by at most one byte over its input: 3000 bytes of noise may take
            // at most 3001.
            EXPECT_LE(stream.size(), sample.bytes.size() + 1) << sample.name << " level " << level;
            Bytes out;
            // Sixteen spare bytes of room, so output running past the input's length still lands
            // in the buffer and fails the comparison below.
            EXPECT_TRUE(Decompress(stream, out, sample.bytes.size() + 16)) << sample.name << " level " << level;
            EXPECT_EQ(out, sample.bytes) << sample.name << " level " << level;
        }
    }
}

// The coder's flag-word streams are byte for byte those of the independent
// encoder, and the independent decoder reads them back.
TEST(LZSSRoundTrip, FlagWordStreamsMatchTheIndependentCoder)
{
    for (const Sample& sample : Samples()) {
        // The empty, one-byte and six-byte-or-shorter inputs are skipped here; the seven-byte
        // sample is the first one checked.
        if (sample.bytes.size() <= 6)
            continue;
        for (int level = 1; level <= 6; ++level) {
            const Bytes stream = Compress(sample.bytes, level);
            if (stream[0] == 0)
                continue;  // stored: the coded form did not fit
            EXPECT_EQ(stream, ReferenceEncodeFlagWords(sample.bytes, level)) << sample.name << " level " << level;
            Bytes decoded;
            EXPECT_TRUE(ReferenceDecodeFlagWords(stream, decoded)) << sample.name << " level " << level;
            EXPECT_EQ(decoded, sample.bytes) << sample.name << " level " << level;
        }
    }
}

TEST(LZSSRoundTrip, HuffmanLevelsCompressBetterThanFlagWordsOnText)
{
    const Bytes text = SampleText(200000);
    // The same 200000 bytes of text at level 6 (flag words) and level 9 (Huffman); the flag-word
    // stream must also be under half the text.
    const size_t flagWords = Compress(text, 6).size();
    const size_t huffman = Compress(text, 9).size();
    EXPECT_LT(huffman, flagWords);
    EXPECT_LT(flagWords, text.size() / 2);
}

TEST(LZSSRoundTrip, OneCoderServesManyStreams)
{
    // One coder across levels 9, 2 and 7 in turn, three rounds with inputs of 20000, 27000 and
    // 34000 bytes, so each block starts after ReleaseBuffers and after a different level.
    Zel::LZSSCompress coder;
    for (int round = 0; round < 3; ++round) {
        for (int level : {9, 2, 7}) {
            const Bytes input = SampleBinary(20000 + size_t(round) * 7000);
            // Room for input size plus one, the bound checked in the first test.
            Bytes stream(input.size() + 1);
            stream.resize(coder.CompressBlock(stream.data(), stream.size(), input.data(), input.size(), level));
            Bytes out(input.size());
            EXPECT_EQ(coder.DecompressBlock(out.data(), out.size(), stream.data(), stream.size()), input.size());
            EXPECT_EQ(out, input);
            coder.ReleaseBuffers();
        }
    }
}
