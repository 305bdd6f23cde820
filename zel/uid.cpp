// Zel::UId: GUID text parsing and printing.
#include "zel/uid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Zel {
namespace {

// Each byte's value as a hex digit, or -1. The plug-ins' ids are parsed at
// every start-up: one look-up a digit instead of a chain of compares.
constexpr std::array<int8_t, 256> HexDigitValues()
{
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = -1;
    for (int c = '0'; c <= '9'; ++c)
        values[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        values[c] = static_cast<int8_t>(c - 'a' + 10);
        values[c - 'a' + 'A'] = static_cast<int8_t>(c - 'a' + 10);
    }
    return values;
}

constexpr std::array<int8_t, 256> HexDigits = HexDigitValues();

// Where the 32 digits stand in the 36-byte form: 8-4-4-4-12.
constexpr std::array<uint8_t, 32> DigitPositions = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                                    19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

// The 16 digits from position `first` on, as one half of the id; false on a non-digit.
bool ParseHalf(const unsigned char* text, size_t first, uint64_t& half)
{
    uint64_t value = 0;
    int bad = 0;
    for (size_t i = first; i < first + 16; ++i) {
        const int digit = HexDigits[text[DigitPositions[i]]];
        bad |= digit;
        value = (value << 4) | static_cast<uint64_t>(digit & 0xF);
    }
    half = value;
    return bad >= 0;
}

}  // namespace

UId::UId(const char* text)
{
    Parse(text, *this);
}

bool UId::Parse(const char* text, UId& out)
{
    out = UId();
    if (!text)
        return false;
    size_t length = strlen(text);
    if (length == 38 && text[0] == '{' && text[37] == '}') {
        ++text;
        length = 36;
    }
    if (length != 36)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    uint64_t high = 0, low = 0;
    if (!ParseHalf(bytes, 0, high) || !ParseHalf(bytes, 16, low))
        return false;
    out.high_ = high;
    out.low_ = low;
    return true;
}

std::string UId::ToString() const
{
    char text[40];
    snprintf(text, sizeof(text), "%08X-%04X-%04X-%04X-%04X%08X", static_cast<unsigned>(high_ >> 32),
             static_cast<unsigned>((high_ >> 16) & 0xFFFF), static_cast<unsigned>(high_ & 0xFFFF),
             static_cast<unsigned>(low_ >> 48), static_cast<unsigned>((low_ >> 32) & 0xFFFF),
             static_cast<unsigned>(low_ & 0xFFFFFFFF));
    return text;
}

}  // namespace Zel
