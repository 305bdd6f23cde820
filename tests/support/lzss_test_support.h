// Helpers of the LZSS tests: block compression into vectors, sample inputs, and an independent flag-word codec.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zel/lzss_compress.h"

namespace LZSSTest {

using Bytes = std::vector<uint8_t>;

inline Bytes Compress(const Bytes& input, int level)
{
    Zel::LZSSCompress coder;
    // One byte more than the input gives the coder room for a stream that does not shrink; the
    // vector is then cut to the count CompressBlock returns.
    Bytes out(input.size() + 1);
    const size_t written = coder.CompressBlock(out.data(), out.size(), input.data(), input.size(), level);
    out.resize(written);
    return out;
}

// Decodes into a block of the given capacity; false when the coder fails.
inline bool Decompress(const Bytes& stream, Bytes& out, size_t capacity)
{
    Zel::LZSSCompress coder;
    out.assign(capacity, 0);
    Zel::MemoryIOSlave sink(out.data(), out.size(), 0);
    Zel::MemoryIOSlave source(stream.data(), stream.size());
    const bool ok = coder.DecompressStream(sink, source, stream.size());
    // The block is cut back to the sink's position after decoding, so `out` holds only the bytes
    // decoded, even when `ok` is false.
    out.resize(size_t(sink.Tell()));
    return ok;
}

inline Bytes FromText(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Text with the repetition of real configs and scripts.
inline Bytes SampleText(size_t size)
{
    static const char* words[] = {"kuid",  "table",  "mesh",   "config", "kind",   "traincar",  "bogey", "<kuid:",
                                  "27000", "script", "asset",  "name",   "region", "\r\n",      "  ",    "\"",
                                  "0",     "1",      "engine", "{",      "}",      "thumbnail", ".",     ":"};
    Bytes out;
    uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        // The upper bits of the generator pick one of the 24 words; the last word is cut short
        // when it would pass `size`, so the result is always exactly `size` bytes.
        const char* word = words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
        for (const char* c = word; *c && out.size() < size; ++c)
            out.push_back(uint8_t(*c));
        // A space follows a word only when bits 8 and 9 of the state are both zero, about one word
        // in four.
        if (out.size() < size && (state & 0x300) == 0)
            out.push_back(' ');
    }
    return out;
}

// Bytes with structure: small integers, repeated records, and noise.
inline Bytes SampleBinary(size_t size)
{
    Bytes out;
    uint32_t state = 777;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        // The top three bits choose the record kind: 0 to 2 (three in eight) give four bytes under
        // 16, 3 and 4 give a repeat, the rest one noise byte.
        const uint32_t kind = state >> 29;
        if (kind < 3) {
            for (int i = 0; i < 4 && out.size() < size; ++i)
                out.push_back(uint8_t((state >> (8 * i)) & 0x0F));
        } else if (kind < 5 && out.size() > 64) {
            // The repeat starts 1 to 60 bytes back and copies 3 to 42 bytes, so the coder finds
            // short matches. Until 64 bytes exist these kinds fall through to noise.
            const size_t from = out.size() - 1 - ((state >> 8) % 60);
            const size_t count = 3 + ((state >> 3) % 40);
            for (size_t i = 0; i < count && out.size() < size; ++i)
                out.push_back(out[from + i]);
        } else {
            out.push_back(uint8_t(state >> 11));
        }
    }
    return out;
}

inline Bytes Noise(size_t size, uint32_t seed = 99)
{
    Bytes out(size);
    uint64_t state = seed;
    for (uint8_t& byte : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The byte comes from bits 24 to 31 of the xorshift state, so one seed always gives the
        // same bytes.
        byte = uint8_t(state >> 24);
    }
    return out;
}

// The same bytes as a string, for a file written whole.
inline std::string NoiseString(size_t size, uint32_t seed = 99)
{
    const Bytes bytes = Noise(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// An archive's payload as users pack it: stretches of config text, small
// binary records and, for about an eighth of the bytes, blocks of already
// compressed data (JPEG, compressed textures) that every coder meets as noise.
inline Bytes SampleMixed(size_t size)
{
    const Bytes text = SampleText(8192);
    const Bytes records = SampleBinary(8192);
    Bytes out;
    uint32_t state = 4099;
    uint32_t noiseSeed = 1;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        // Kinds 0 to 11 (12 in 100) give noise, 12 to 55 text and 56 to 99 records, each block 512
        // to 4607 bytes long.
        const uint32_t kind = (state >> 8) % 100;
        const size_t count = 512 + (state >> 16) % 4096;
        if (kind < 12) {
            // Each noise block takes the next seed, so no two are alike and the coder finds no
            // match between them.
            const Bytes noise = Noise(count, noiseSeed++);
            out.insert(out.end(), noise.begin(), noise.end());
        } else {
            const Bytes& from = kind < 56 ? text : records;
            // Count is at most 4607, below the 8192 sample bytes, so the start always leaves room
            // for a whole block.
            const size_t at = (state >> 3) % (from.size() - count);
            out.insert(out.end(), from.begin() + ptrdiff_t(at), from.begin() + ptrdiff_t(at + count));
        }
    }
    // The last block usually passes `size`; it is cut so the result has exactly `size` bytes.
    out.resize(size);
    return out;
}

// An independent reading of the flag-word format, written straight from the
// format description: any disagreement with the coder is a format error.
inline bool ReferenceDecodeFlagWords(const Bytes& stream, Bytes& out)
{
    out.clear();
    if (stream.empty())
        return false;
    // Bits 4 and 5 of the first byte choose the layout: 0 gives 8 position bits, 1 gives 12, and 2
    // or 3 give 14.
    const int code = (stream[0] >> 4) & 3;
    const int positionBits = code == 0 ? 8 : (code == 1 ? 12 : 14);
    size_t at = 1;
    uint32_t word = 0;
    int bitsLeft = 0;
    auto bit = [&](int& value) {
        if (bitsLeft == 0) {
            if (at + 4 > stream.size())
                return false;
            // Flags come from 32-bit little-endian words, read lowest bit first; a stream with
            // fewer than four bytes left ends the decode as a success.
            word = uint32_t(stream[at]) | uint32_t(stream[at + 1]) << 8 | uint32_t(stream[at + 2]) << 16 |
                   uint32_t(stream[at + 3]) << 24;
            at += 4;
            bitsLeft = 32;
        }
        value = int(word & 1);
        word >>= 1;
        --bitsLeft;
        return true;
    };
    auto byte = [&](int& value) {
        if (at >= stream.size())
            return false;
        value = stream[at++];
        return true;
    };
    auto copy = [&](int distance, int length) {
        if (distance <= 0 || size_t(distance) > out.size())
            return false;
        // The copy goes one byte at a time, so a distance shorter than the length repeats bytes it
        // has just written, e.g. distance 1 and length 5 gives five copies of the last byte.
        for (int i = 0; i < length; ++i)
            out.push_back(out[out.size() - size_t(distance)]);
        return true;
    };
    while (true) {
        int flag = 0;
        if (!bit(flag))
            return true;
        if (code == 0) {
            if (flag == 0) {
                int value = 0;
                if (!byte(value))
                    return true;
                out.push_back(uint8_t(value));
                continue;
            }
            int length = 0;
            for (int i = 0; i < 3; ++i) {
                int b = 0;
                if (!bit(b))
                    return true;
                length |= b << i;
            }
            int distance = 0;
            // Three flag bits give the length lowest first; 7 means the next byte holds it
            // instead. Bits 1,0,1 give 5, which copies 8 bytes.
            if ((length == 7 && !byte(length)) || !byte(distance))
                return true;
            if (!copy(distance, length + 3))
                return false;
            continue;
        }
        if (flag == 1) {
            int low = 0;
            int high = 0;
            if (!byte(low) || !byte(high))
                return true;
            const int value = low | high << 8;
            int length = value >> positionBits;
            // With 12 position bits a value of 0x3005 gives length 3 and distance 5, which copies
            // 6 bytes; a length of 15 means the next byte holds it.
            if (length == (1 << (16 - positionBits)) - 1 && !byte(length))
                return true;
            if (!copy(value & ((1 << positionBits) - 1), length + 3))
                return false;
            continue;
        }
        // A clear flag is followed by a second bit: 0 makes the next byte one literal, 1 makes it
        // a count of raw bytes, plus 3, copied as they stand.
        int run = 0;
        int count = 0;
        if (!bit(run) || !byte(count))
            return true;
        if (run == 0) {
            out.push_back(uint8_t(count));
            continue;
        }
        if (at + size_t(count) + 3 > stream.size())
            return true;
        out.insert(out.end(), stream.begin() + long(at), stream.begin() + long(at) + count + 3);
        at += size_t(count) + 3;
    }
}

}  // namespace LZSSTest
