// What a crashing process and the symbol helper it starts say to each other over their socket.
#pragma once

#include <cstddef>
#include <cstdint>

// The helper is the program itself, started again with this first argument
// and the number of its socket's descriptor as the second. Defined beside
// the helper's code, so a program that can start the helper always holds it.
extern const char crashSymbolHelperSwitch[];

// The most frames one report names.
constexpr int maxCrashFrames = 64;
// Room for a name or a file with its terminating zero; longer ones are cut.
constexpr std::size_t crashSymbolTextCapacity = 512;

// The request, little-endian: u32 process id, u32 frame count (at most
// maxCrashFrames), then one u64 code address per frame, already moved back
// into the call for a caller's frame.
constexpr std::size_t crashSymbolRequestHeaderSize = 8;
constexpr std::size_t crashSymbolRequestCapacity = crashSymbolRequestHeaderSize + 8 * maxCrashFrames;

// The answer, one entry per frame in the request's order: i32 source line
// (-1 when unknown), u16 name size, u16 file size, then the name's and the
// file's bytes without terminating zeros. A size of 0 means unknown.
constexpr std::size_t crashSymbolEntryHeaderSize = 8;

inline void PutCrashWireValue(unsigned char* bytes, std::uint64_t value, int size)
{
    for (int index = 0; index < size; ++index)
        bytes[index] = static_cast<unsigned char>(value >> (8 * index));
}

inline std::uint64_t GetCrashWireValue(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int index = 0; index < size; ++index)
        value |= static_cast<std::uint64_t>(bytes[index]) << (8 * index);
    return value;
}
