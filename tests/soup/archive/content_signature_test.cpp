// Content signatures: the word checksum, combining, the text form, and signing and checking entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "archive_test_support.h"
#include "soup/content_signature.h"

using namespace ArchiveTest;

namespace {

// Packs each word low byte first, so Words({1}) is "\x01\0\0\0". It then appends `extra` bytes of
// 0x7f, a tail shorter than a word that the checksum ignores.
std::string Words(std::initializer_list<uint32_t> words, size_t extra = 0)
{
    std::string out;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(word >> (8 * i)));
    }
    out.append(extra, '\x7f');
    return out;
}

// The checksum as a plain loop, for comparing with the coder's unrolled one.
uint32_t PlainChecksum(const std::string& bytes)
{
    // Each step adds a whole word and shifts left by one. Old bits 31 and 30 come back in at bits
    // 1 and 0. For 0xC0000000: the shift gives 0x80000000, the top bits give 3, so the result is
    // 0x80000003. Trailing bytes are ignored, and a zero result becomes 1.
    uint32_t s = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t w = 0;
        memcpy(&w, bytes.data() + i, 4);
        s += w;
        s = (s >> 30) | (s << 1);
    }
    return s == 0 ? 1 : s;
}

}  // namespace

TEST(ContentSignature, ComputeOverWholeWords)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t length;
        uint32_t checksum;
    };
    // Up to four bytes the coder signs as 0:0, as the first two cases show. That is why the plain
    // loop is compared only for longer inputs. For three words: 1 gives 2, plus 2 is 4 and gives
    // 8, plus 3 is 11 and gives 22.
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"four bytes", Words({7}), 0, 0},
        {"five bytes count one word", Words({0x40000000}, 1), 4, 0x80000001},
        {"seven bytes", Words({0x80000000}, 3), 4, 2},
        {"top bits fold into bit 1", Words({0xC0000000}, 1), 4, 0x80000003},
        {"zero result becomes one", std::string(8, '\0'), 8, 1},
        {"three words", Words({1, 2, 3}), 12, 22},
    };
    for (const Case& c : cases) {
        const Dsid dsid = Dsid::Compute(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(dsid.length, c.length) << c.name;
        EXPECT_EQ(dsid.checksum, c.checksum) << c.name;
    }
    // Sizes on both sides of 64 and odd lengths exercise the unrolled loop and its tail.
    for (size_t size : {5u, 17u, 63u, 64u, 1001u, 4099u}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 37 + size);
        EXPECT_EQ(Dsid::Compute(bytes.data(), size).checksum, PlainChecksum(bytes)) << size;
    }
}

TEST(ContentSignature, CombineAndFormat)
{
    // Dsid is {checksum, length}. Checksums add with 32-bit wrap and lengths add. Here the sum
    // 0x80000000 + 0x80000000 wraps to zero and becomes 1, yet two empty signatures combine to the
    // empty one.
    EXPECT_EQ(Dsid::Combine({0x80000000u, 4}, {0x80000000u, 8}), (Dsid{1, 12}));
    EXPECT_EQ(Dsid::Combine({5, 4}, {6, 8}), (Dsid{11, 12}));
    EXPECT_EQ(Dsid::Combine({}, {}), Dsid{});
    // Format writes the length, then the checksum, each as a signed 32-bit number.
    EXPECT_STREQ((Dsid{0xFFFFFFFFu, 0x80000000u}).Format().c_str(), "-2147483648:-1");
    EXPECT_STREQ(Dsid{}.Format().c_str(), "0:0");
    Dsid dsid{3, 4};
    dsid.Clear();
    EXPECT_EQ(dsid, Dsid{});
}

TEST(ContentSignature, FilesTree)
{
    SoupHandle entry = Entry(KUID(1, 2, 0));
    SoupHandle files;
    SetFile(files, "a.txt", Words({1, 2, 3}));
    entry.SetNamedSoup(Zel::PString("files"), files);
    EXPECT_STREQ(ComputeAssetDsid(entry).Format().c_str(), "12:22");

    // A zero-result file (checksum 1) and one of checksum 0xFFFFFFFF wrap to 1.
    SoupHandle wrap;
    // The eight zero bytes give checksum 1 and length 8. Words({0x7FFFFFFF}, 1) gives 0xFFFFFFFF
    // and length 4. Added, they wrap to 0, which becomes 1 over 12 bytes.
    SetFile(wrap, "zero.dat", std::string(8, '\0'));
    SetFile(wrap, "ones.dat", Words({0x7FFFFFFF}, 1));
    EXPECT_STREQ(ComputeFilesDsid(wrap).Format().c_str(), "12:1");

    SoupHandle empty;
    SoupHandle sub;
    SoupHandle subSub;
    sub.SetNamedSoup(Zel::PString("deeper"), subSub);
    empty.SetNamedSoup(Zel::PString("folder"), sub);
    // Folders holding no files, at any depth, sign as 0:0, as does an entry with no files tree.
    EXPECT_STREQ(ComputeFilesDsid(empty).Format().c_str(), "0:0");
    EXPECT_STREQ(ComputeAssetDsid(Entry(KUID(1, 2, 0))).Format().c_str(), "0:0");
}

TEST(ContentSignature, FoldersCountTheirFilesAndOtherTagsNothing)
{
    SoupHandle files;
    SoupHandle folder;
    SetFile(folder, "b.txt", Words({1, 2, 3}));
    files.SetNamedSoup(Zel::PString("art"), folder);
    SetFile(files, "c.txt", Words({5}, 2));
    files.SetNamedTag(Zel::PString("note.txt"), "text tags count nothing");
    files.SetNamedTagInt(Zel::PString("n.txt"), 77);
    // The folder's file counts inside the combination like any other file. The text and int tags
    // add nothing, even with file-like names.
    const Dsid expected = Dsid::Combine(Dsid{22, 12}, Dsid::Compute(Words({5}, 2).data(), 6));
    EXPECT_EQ(ComputeFilesDsid(files), expected);
}

TEST(ContentSignature, DuplicateNamesCountTheFirstTwice)
{
    SoupHandle files;
    ChunkRef root = files.GetContainer();
    const std::string first = Words({1, 2, 3});
    const std::string second = Words({9, 9});
    // AddNamedTag appends beside a tag of the same name rather than replacing it. That is how two
    // files named "x.txt" are made.
    root->AddNamedTag(Zel::PString("x.txt"), root->CreateDataTag(SoupTypeRaw, Block(first)));
    root->AddNamedTag(Zel::PString("x.txt"), root->CreateDataTag(SoupTypeRaw, Block(second)));
    // The lookup by name finds the first file for both entries, so 12:22 is counted twice, giving
    // 24:44, and the 9, 9 bytes never count.
    EXPECT_STREQ(ComputeFilesDsid(files).Format().c_str(), "24:44");
}

TEST(ContentSignature, StoreAndVerify)
{
    SoupHandle entry = Entry(KUID(1, 2, 0));
    // An entry that was never signed fails verification.
    EXPECT_FALSE(VerifyAssetDsid(entry));
    SoupHandle files;
    SetFile(files, "mesh.pm", std::string(100, 'm'));
    entry.SetNamedSoup(Zel::PString("files"), files);
    StoreAssetDsid(entry);
    EXPECT_TRUE(VerifyAssetDsid(entry));
    // `files` is shared with the entry, so changing the file here changes the signed tree and
    // verification fails.
    SetFile(files, "mesh.pm", std::string(100, 'n'));
    EXPECT_FALSE(VerifyAssetDsid(entry));
    // Writing the recomputed signature as text into the "dsid" tag makes it verify again, so
    // verification reads that tag.
    entry.SetNamedTag(Zel::PString("dsid"), ComputeAssetDsid(entry).Format().c_str());
    EXPECT_TRUE(VerifyAssetDsid(entry));
}

// Pieces of every size, split at every offset around the word boundaries,
// sign as the whole bytes do, the plain loop agreeing.
TEST(ContentSignature, BytesInPiecesSignAsTheWhole)
{
    // A fixed byte pattern is cut at lengths on and beside word boundaries. Each length is fed in
    // pieces that split words at every offset; 2000 is one piece holding everything.
    std::string bytes;
    for (int i = 0; i < 1031; ++i)
        bytes.push_back(char((i * 131 + 7) ^ (i >> 3)));
    for (size_t length :
         {size_t(0), size_t(3), size_t(4), size_t(5), size_t(8), size_t(9), size_t(1030), size_t(1031)}) {
        const std::string whole = bytes.substr(0, length);
        const Dsid expected = Dsid::Compute(whole.data(), whole.size());
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(64), size_t(2000)}) {
            SCOPED_TRACE(std::to_string(length) + " in pieces of " + std::to_string(piece));
            DsidAccumulator sum;
            for (size_t at = 0; at < whole.size(); at += piece)
                sum.Add(whole.data() + at, std::min(piece, whole.size() - at));
            EXPECT_EQ(sum.Result(), expected);
            // Only past four bytes, where Compute stops returning 0:0.
            if (length > 4) {
                EXPECT_EQ(sum.Result().checksum, PlainChecksum(whole));
            }
        }
    }
}

// Words of every kind, in runs of many lengths, sign as the plain loop does,
// whole or in pieces: random bytes, runs of zeros or 0xFF, and words chosen
// so the running sum lands just beside a carry into bit 30, where a step
// that looks ahead over several words is most easily wrong.
TEST(ContentSignature, ComputeAgreesWithThePlainLoop)
{
    // A fixed seed makes each trial repeat exactly when one fails.
    std::mt19937 random(20261213);
    // Each word is chosen as t - s, so the running sum becomes exactly t. The low 30 bits of t lie
    // within 2^18 of 0 or of 0x3FFFFFFF, with random top bits. The sum is then stepped as in
    // PlainChecksum to track s. One target in four is fully random.
    const auto steered = [&random](size_t words) {
        std::string bytes;
        uint32_t s = 0;
        for (size_t i = 0; i < words; ++i) {
            const uint32_t low = random() % (1u << 18);
            uint32_t t = (random() & 0xC0000000u) | ((random() & 1) != 0 ? low : 0x3FFFFFFFu - low);
            if (random() % 4 == 0)
                t = random();
            const uint32_t w = t - s;
            s += w;
            s = (s >> 30) | (s << 1);
            bytes += Words({w});
        }
        return bytes;
    };
    // Kind 0 is random bytes, 1 all zeros, 2 all 0xFF, 3 mostly 0xFF with about one byte in eight
    // random.
    const auto filled = [&random](size_t words, int kind) {
        std::string bytes(words * 4, '\0');
        for (char& c : bytes)
            c = char(kind == 0 ? random() : kind == 1 ? 0 : kind == 2 ? 0xFF : (random() % 8 == 0 ? random() : 0xFF));
        return bytes;
    };
    for (int trial = 0; trial < 6000; ++trial) {
        // The first 5000 trials use up to 99 words; the last 1000 use up to 4999.
        const size_t words = trial < 5000 ? size_t(random() % 100) : size_t(random() % 5000);
        // Even trials are steered; odd trials cycle through the four fill kinds.
        std::string bytes = trial % 2 == 0 ? steered(words) : filled(words, trial / 2 % 4);
        // Zero to three tail bytes, which neither checksum may count.
        bytes.append(random() % 4, '\x55');
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(bytes.size()) + " bytes");
        const Dsid dsid = Dsid::Compute(bytes.data(), bytes.size());
        if (bytes.size() > 4) {
            ASSERT_EQ(dsid.checksum, PlainChecksum(bytes));
        }
        // Piece sizes run from 1 to 300 bytes, so the accumulator sees splits inside words and
        // across many of them.
        const size_t piece = 1 + random() % 300;
        DsidAccumulator sum;
        for (size_t at = 0; at < bytes.size(); at += piece)
            sum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        ASSERT_EQ(sum.Result(), dsid);
    }
}
