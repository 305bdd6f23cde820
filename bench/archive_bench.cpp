// archive_bench: LZSS levels 1, 5, 9 against zlib levels 1, 6, 9 (gzip -1/-6/-9) on the same 10 MB corpora,
// decompression against zlib's inflate in the same process, and the content signature against a plain 32-bit sum
// of the same words. The gzip program's own decoder, slower than zlib's, is the peer of decode_vs_gzip.sh.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "best_of.h"
#include "soup/acs_raw_data.h"
#include "soup/archive_builder.h"
#include "soup/content_signature.h"
#include "zel/ioslave.h"
#include "zel/lzss_compress.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kCorpusSize = 10 * 1024 * 1024;
constexpr int kDecodeRounds = 9;

// Config-like text: a fixed vocabulary in random order, as asset configs and
// scripts repeat their keys.
Bytes TextCorpus()
{
    static const char* words[] = {"kuid",     "kuid-table", "mesh-table", "kind",   "traincar", "bogey",
                                  "<kuid:",   "27000:",     "script",     "asset",  "username", "region",
                                  "\r\n",     "  ",         "\"",         "0",      "1",        "engine",
                                  "{",        "}",          "thumbnail",  ".",      ":",        "category-class",
                                  "interior", "animation",  "texture",    "offset", "2.5",      "description"};
    Bytes out;
    out.reserve(kCorpusSize);
    uint32_t state = 2024;
    while (out.size() < kCorpusSize) {
        state = state * 1103515245u + 12345u;
        const char* word = words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
        for (const char* c = word; *c && out.size() < kCorpusSize; ++c)
            out.push_back(uint8_t(*c));
        if (out.size() < kCorpusSize && (state & 0x300) == 0)
            out.push_back(' ');
    }
    return out;
}

// Mesh-like binary: little-endian floats and indices with repeated records and noise.
Bytes BinaryCorpus()
{
    Bytes out;
    out.reserve(kCorpusSize);
    uint32_t state = 77;
    while (out.size() < kCorpusSize) {
        state = state * 1664525u + 1013904223u;
        const uint32_t kind = state >> 29;
        if (kind < 3) {
            const float value = float((state >> 12) % 1000) * 0.25f;
            uint8_t bytes[4];
            memcpy(bytes, &value, 4);
            for (int i = 0; i < 4 && out.size() < kCorpusSize; ++i)
                out.push_back(bytes[i]);
        } else if (kind < 6 && out.size() > 256) {
            const size_t from = out.size() - 1 - ((state >> 8) % 240);
            const size_t count = 4 + ((state >> 3) % 60);
            for (size_t i = 0; i < count && out.size() < kCorpusSize; ++i)
                out.push_back(out[from + i]);
        } else {
            out.push_back(uint8_t(state >> 11));
        }
    }
    return out;
}

// Bytes with no pattern (JPEG data, compressed textures): the coder's worst
// case, every byte a literal of a flat tree.
Bytes RandomCorpus()
{
    Bytes out(kCorpusSize);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (uint8_t& byte : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = uint8_t(state >> 24);
    }
    return out;
}

// An asset's files as an archive holds them: config text lines, small binary
// records (mesh vertices, index runs) and, for about an eighth of the bytes,
// blocks of already compressed data.
Bytes MixedCorpus()
{
    const Bytes text = TextCorpus();
    const Bytes random = RandomCorpus();
    Bytes out;
    out.reserve(kCorpusSize);
    uint32_t state = 4099;
    size_t textAt = 0;
    size_t randomAt = 0;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (out.size() < kCorpusSize) {
        const uint32_t kind = next() % 100;
        if (kind < 2) {
            const size_t count = 8192 + next() % 32768;
            for (size_t i = 0; i < count; ++i)
                out.push_back(random[randomAt++ % random.size()]);
        } else if (kind < 51) {
            // Lines of config text.
            const size_t count = 1024 + next() % 6144;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t byte = text[textAt++ % text.size()];
                out.push_back(byte == '\r' ? uint8_t('\n') : byte);
            }
        } else {
            // 20-byte vertex records: three quantised floats, an index that
            // counts up, a flag word.
            const size_t count = 50 + next() % 300;
            uint32_t index = next() % 65536;
            for (size_t i = 0; i < count; ++i) {
                uint8_t record[20];
                for (int axis = 0; axis < 3; ++axis) {
                    const float value = float(next() % 512) * 0.125f;
                    memcpy(record + 4 * axis, &value, 4);
                }
                const uint32_t flags = (next() & 7) == 0 ? 1u : 0u;
                memcpy(record + 12, &++index, 4);
                memcpy(record + 16, &flags, 4);
                out.insert(out.end(), record, record + sizeof(record));
            }
        }
    }
    out.resize(kCorpusSize);
    return out;
}

// High-entropy bytes that still compress a little: compressed texture
// blocks, two 16-bit end colours near the last block's and 32 bits of
// indices with no pattern, as DXT1 data is. Pure noise would be stored.
Bytes TextureCorpus()
{
    Bytes out;
    out.reserve(kCorpusSize);
    uint64_t state = 0x2545f4914f6cdd1dull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    };
    uint16_t colour = 0x7bef;
    while (out.size() < kCorpusSize) {
        const uint32_t r = next();
        colour = uint16_t(colour + (r & 0x421) - 0x210);
        const uint16_t other = uint16_t(colour ^ ((r >> 12) & 0x1863));
        const uint32_t indices = next();
        uint8_t block[8];
        memcpy(block, &colour, 2);
        memcpy(block + 2, &other, 2);
        memcpy(block + 4, &indices, 4);
        out.insert(out.end(), block, block + sizeof(block));
    }
    out.resize(kCorpusSize);
    return out;
}

// The corpora by name: text, binary, mixed, texture and random.
Bytes Corpus(const char* kind)
{
    if (strcmp(kind, "text") == 0)
        return TextCorpus();
    if (strcmp(kind, "mixed") == 0)
        return MixedCorpus();
    if (strcmp(kind, "texture") == 0)
        return TextureCorpus();
    if (strcmp(kind, "random") == 0)
        return RandomCorpus();
    return BinaryCorpus();
}

bool WriteAll(const Bytes& bytes)
{
    return fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && fflush(stdout) == 0;
}

// Standard output as the decoder's sink, written as the decoder hands its
// window on, as `gzip -dc` writes each window it fills.
class StandardOutput : public Zel::IOSlave {
public:
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* data, size_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        size_t done = 0;
        while (done < count) {
            const ssize_t wrote = write(STDOUT_FILENO, bytes + done, count - done);
            if (wrote <= 0) {
                error_ = wrote < 0 ? errno : EIO;
                break;
            }
            done += size_t(wrote);
        }
        written_ += int64_t(done);
        return done;
    }
    int64_t Tell() const override { return written_; }
    bool Seek(int64_t) override { return false; }
    int Error() const { return error_; }

private:
    int64_t written_ = 0;
    int error_ = 0;
};

// The stream's file as the decoder's source, read as the decoder asks for
// more, into the decoder's own input buffer, as `gzip -dc` reads its file a
// buffer at a time. Reading the whole file into memory first had the
// process fault in every page of it twice, once as the kernel filled it and
// once as the decoder read it: two fifths of the process's time on the 4 MB
// stream of the mix, none of it the decoder's.
class FileInput : public Zel::IOSlave {
public:
    explicit FileInput(FILE* file) : file_(file) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t got = fread(buffer, 1, count, file_);
        if (got < count && ferror(file_))
            failed_ = true;
        return got;
    }
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Tell() const override { return ftell(file_); }
    bool Seek(int64_t position) override { return fseek(file_, long(position), SEEK_SET) == 0; }
    bool Failed() const { return failed_; }

private:
    FILE* file_;
    bool failed_ = false;
};

int Unpack(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "unpack: cannot open %s\n", path);
        return 1;
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> closing(file, fclose);
    // No buffer of stdio's own: the decoder's reads are large, and go
    // straight into its buffer.
    setvbuf(file, nullptr, _IONBF, 0);
    bool readable = fseek(file, 0, SEEK_END) == 0;
    const long size = readable ? ftell(file) : -1;
    readable = size >= 0 && fseek(file, 0, SEEK_SET) == 0;
    if (!readable) {
        fprintf(stderr, "unpack: cannot read %s\n", path);
        return 1;
    }
    FileInput input(file);
    StandardOutput output;
    Zel::LZSSCompress coder;
    const bool decoded = coder.DecompressStream(output, input, size_t(size));
    if (input.Failed()) {
        fprintf(stderr, "unpack: cannot read %s\n", path);
        return 1;
    }
    if (output.Error() != 0) {
        fprintf(stderr, "unpack: cannot write the bytes of %s: %s\n", path, strerror(output.Error()));
        return 1;
    }
    if (!decoded) {
        fprintf(stderr, "unpack: %s does not decode\n", path);
        return 1;
    }
    return 0;
}

template <class Work>
double Seconds(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double MBps(size_t bytes, double seconds)
{
    return double(bytes) / (1024.0 * 1024.0) / seconds;
}

Bytes LZSSCompressBytes(const Bytes& input, int level)
{
    Zel::LZSSCompress coder;
    Bytes out(input.size() + 1);
    out.resize(coder.CompressBlock(out.data(), out.size(), input.data(), input.size(), level));
    return out;
}

Bytes ZlibCompressBytes(const Bytes& input, int level)
{
    uLongf size = compressBound(uLong(input.size()));
    Bytes out(size);
    compress2(out.data(), &size, input.data(), uLong(input.size()), level);
    out.resize(size);
    return out;
}

// A content archive of one asset, <kuid:424242:9009>, whose files are the
// first `bytes` of a corpus in pieces of 256 KB, each an LZSS stream of
// `level` behind the 4-byte prefix, as the daemon's export packs them: the
// archive installcdp meets, whose peer is `gzip -dc` of the same bytes.
int WriteArchive(const char* kind, int level, size_t bytes, const char* path)
{
    Bytes corpus = Corpus(kind);
    corpus.resize(std::min(bytes, corpus.size()));
    constexpr size_t kPiece = 256 * 1024;
    SoupHandle files;
    files.EnsureContainer();
    for (size_t at = 0; at < corpus.size(); at += kPiece) {
        const Bytes piece(corpus.begin() + ptrdiff_t(at),
                          corpus.begin() + ptrdiff_t(std::min(at + kPiece, corpus.size())));
        Bytes payload = {uint8_t(piece.size()), uint8_t(piece.size() >> 8), uint8_t(piece.size() >> 16),
                         uint8_t(piece.size() >> 24)};
        const Bytes coded = LZSSCompressBytes(piece, level);
        payload.insert(payload.end(), coded.begin(), coded.end());
        char name[32];
        snprintf(name, sizeof(name), "part%03zu.dat", at / kPiece);
        files.SetNamedTagBlock(Zel::PString(name), 2, ACSRawDataCore::Copy(payload.data(), int32_t(payload.size())));
    }
    SoupHandle entry;
    entry.SetNamedTagKUID(Zel::PString("kuid"), KUID(424242, 9009, 0));
    entry.SetNamedTag(Zel::PString("kind"), "scenery");
    entry.SetNamedTag(Zel::PString("username"), "archive bench");
    entry.SetNamedSoup(Zel::PString("files"), files);
    entry.SetNamedTag(Zel::PString("compression"), "LZSS");
    StoreAssetDsid(entry);
    SoupHandle archive;
    Zel::PString error = AddAssetToArchive(archive, entry);
    if (error.IsEmpty())
        error = WriteArchiveFile(archive, path);
    if (!error.IsEmpty()) {
        fprintf(stderr, "cdp: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

void CompareCompression(const char* name, const Bytes& corpus)
{
    const int ours[] = {1, 5, 9};
    const int theirs[] = {1, 6, 9};
    for (int i = 0; i < 3; ++i) {
        Bytes lzss;
        Bytes zlib;
        const double lzssTime = Seconds([&] { lzss = LZSSCompressBytes(corpus, ours[i]); });
        const double zlibTime = Seconds([&] { zlib = ZlibCompressBytes(corpus, theirs[i]); });
        printf("compress %-6s LZSS -%d %8.1f MB/s %9zu bytes | gzip -%d %8.1f MB/s %9zu bytes | speed ratio %.2f, "
               "size ratio %.3f\n",
               name, ours[i], MBps(corpus.size(), lzssTime), lzss.size(), theirs[i], MBps(corpus.size(), zlibTime),
               zlib.size(), (MBps(corpus.size(), lzssTime) / MBps(corpus.size(), zlibTime)),
               double(lzss.size()) / double(zlib.size()));

        // Best of several single decodes, each coder against its peer in
        // turn, so a busy spell of the machine slows both rather than
        // deciding the ratio.
        Bytes back(corpus.size());
        size_t produced = 0;
        const auto decodeOurs = [&] {
            Zel::LZSSCompress coder;
            produced = coder.DecompressBlock(back.data(), back.size(), lzss.data(), lzss.size());
        };
        const auto decodePeer = [&] {
            uLongf size = uLongf(back.size());
            uncompress(back.data(), &size, zlib.data(), uLong(zlib.size()));
        };
        double lzssDecode = 1e9;
        double zlibDecode = 1e9;
        for (int round = 0; round < kDecodeRounds; ++round) {
            lzssDecode = std::min(lzssDecode, bench::BestOf(decodeOurs, 1));
            if (produced != corpus.size() || back != corpus) {
                printf("  LZSS round trip FAILED\n");
                break;
            }
            zlibDecode = std::min(zlibDecode, bench::BestOf(decodePeer, 1));
        }
        const double ourRate = MBps(corpus.size(), lzssDecode);
        const double peerRate = MBps(corpus.size(), zlibDecode);
        printf("decode   %-6s LZSS -%d %8.1f MB/s | zlib inflate %8.1f MB/s | ratio %.2f\n", name, ours[i], ourRate,
               peerRate, ourRate / peerRate);
    }
}

// The peer of the signature: the plainest pass over the same words, a
// 32-bit sum of them. Kept out of line and its sum printed, so the compiler
// can neither drop it nor fold it into the caller's loop.
__attribute__((noinline)) uint32_t WordSum(const uint8_t* bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= count; i += 4) {
        uint32_t word;
        memcpy(&word, bytes + i, 4);
        sum += word;
    }
    return sum;
}

// A/B pairs, the signature then the word sum over one buffer, until 1 GB has
// passed through each; the medians of the pairs' times decide the ratio, so a
// busy spell of the machine slows one pair rather than one side.
void CompareSignature(const Bytes& corpus)
{
    const int pairs = int((size_t(1) << 30) / corpus.size()) + 1;
    std::vector<double> dsidTimes;
    std::vector<double> sumTimes;
    uint32_t sink = 0;
    for (int r = 0; r < pairs; ++r) {
        dsidTimes.push_back(Seconds([&] { sink += Dsid::Compute(corpus.data(), corpus.size()).checksum; }));
        sumTimes.push_back(Seconds([&] { sink += WordSum(corpus.data(), corpus.size()); }));
    }
    const auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + ptrdiff_t(times.size() / 2), times.end());
        return times[times.size() / 2];
    };
    const double dsidTime = median(dsidTimes);
    const double sumTime = median(sumTimes);
    printf("dsid %8.1f MB/s | word sum %8.1f MB/s | dsid/word-sum time ratio %.2f (target <= 2), median of %d pairs  "
           "[%u]\n",
           MBps(corpus.size(), dsidTime), MBps(corpus.size(), sumTime), dsidTime / sumTime, pairs, sink & 1);
}

// One corpus coded at one level and decoded `rounds` times, nothing else, so
// that an instruction count (callgrind with collection toggled on
// DecompressBlock) or a whole-process timing sees the decoder alone.
int DecodeOnly(const char* kind, int level, int rounds)
{
    const Bytes corpus = Corpus(kind);
    const Bytes coded = LZSSCompressBytes(corpus, level);
    Bytes back(corpus.size());
    double best = 1e9;
    double bestCpu = 1e9;
    for (int round = 0; round < rounds; ++round) {
        size_t produced = 0;
        double wall = 0;
        const double cpu = bench::ThreadCpuSeconds([&] {
            wall = Seconds([&] {
                Zel::LZSSCompress coder;
                produced = coder.DecompressBlock(back.data(), back.size(), coded.data(), coded.size());
            });
        });
        best = std::min(best, wall);
        bestCpu = std::min(bestCpu, cpu);
        if (produced != corpus.size() || back != corpus) {
            printf("decode %s -%d: round trip FAILED\n", kind, level);
            return 1;
        }
    }
    printf("decode %s -%d: %d rounds of %zu bytes from %zu, best %.1f MB/s (thread CPU time: best %.1f MB/s)\n", kind,
           level, rounds, corpus.size(), coded.size(), MBps(corpus.size(), best), MBps(corpus.size(), bestCpu));
    return 0;
}

}  // namespace

// With no arguments, every comparison; `decode KIND LEVEL [ROUNDS]`
// decodes one corpus only. `corpus KIND` and `pack KIND LEVEL` write a
// corpus or its LZSS stream to standard output and `unpack FILE` decodes a
// stream to it, the three pieces of a whole-process comparison with the
// `gzip` program (bench/decode_vs_gzip.sh); `cdp KIND LEVEL BYTES PATH` writes
// an archive of the corpus's first bytes for installcdp; `dsid` compares the
// signature alone.
int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "dsid") == 0) {
        CompareSignature(BinaryCorpus());
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "corpus") == 0)
        return WriteAll(Corpus(argv[2])) ? 0 : 1;
    if (argc >= 4 && strcmp(argv[1], "pack") == 0)
        return WriteAll(LZSSCompressBytes(Corpus(argv[2]), atoi(argv[3]))) ? 0 : 1;
    if (argc >= 6 && strcmp(argv[1], "cdp") == 0)
        return WriteArchive(argv[2], atoi(argv[3]), size_t(atoll(argv[4])), argv[5]);
    if (argc >= 3 && strcmp(argv[1], "unpack") == 0)
        return Unpack(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "decode") == 0)
        return DecodeOnly(argv[2], atoi(argv[3]), argc >= 5 ? atoi(argv[4]) : 1);
    for (const char* kind : {"text", "binary", "mixed", "texture"})
        CompareCompression(kind, Corpus(kind));
    CompareSignature(BinaryCorpus());
    return 0;
}
