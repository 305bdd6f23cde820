// The content signature's word steps: the plain loop, and sixteen words a step with 512-bit vectors.
#include "soup/content_signature_steps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVEL_DSID_WIDE_STEPS 1
#endif

namespace {

inline uint32_t DsidWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint32_t DsidStep(uint32_t sum, uint32_t word)
{
    sum += word;
    return (sum >> 30) | (sum << 1);
}

uint32_t PlainSteps(uint32_t sum, const uint8_t* at, size_t words)
{
    size_t i = 0;
    // Four words per pass so the loads run ahead of the one dependent chain.
    for (; i + 4 <= words; i += 4, at += 16) {
        sum = DsidStep(sum, DsidWord(at));
        sum = DsidStep(sum, DsidWord(at + 4));
        sum = DsidStep(sum, DsidWord(at + 8));
        sum = DsidStep(sum, DsidWord(at + 12));
    }
    for (; i < words; ++i, at += 4)
        sum = DsidStep(sum, DsidWord(at));
    return sum;
}

#ifdef KORVEL_DSID_WIDE_STEPS

constexpr size_t kWideWords = 16;
// Every lane: the zero-masking forms, since the plain ones pass GCC 12 an
// undefined vector that it then warns of.
constexpr __mmask16 kAll = 0xFFFF;

// Word by word, each step waits for the one before: three dependent
// operations a word. Sixteen words from sum s instead, ignoring what each
// step folds back into bits 0 and 1, reach before their fold
//   A_j = (s << (j - 1)) + V_j,   V_j = sum over i <= j of w_i << (j - i),
// all sixteen at once, one lane each. The true value is A_j + C_j, where
// C_j gathers the earlier folds, each at most 3 and shifted left once per
// step since: C_j < 3 * 2^15 < 2^17. So where A_j's bits 17 to 29 are not
// all ones, C_j cannot carry into bit 30: the true bits 30 and 31 are A_j's,
// and bit 0 is A_j's XOR the fold's bit 0 of the step before (that step's
// bit 30). Those bits give every fold c_j = (bit 31 AND NOT bit 0) << 1 |
// bit 30, and the sum after the sixteen words is
//   (s << 16) + 2 * V_16 + (sum of c_j << (16 - j)).
// A run with a lane that close to a carry is stepped word by word; the
// result is the plain loop's for every input. Lanes hold the words in
// reverse (lane L holds word 16 - L), so fold j's weight is lane L's bit.
__attribute__((target("avx512f"))) uint32_t WideSteps(uint32_t sum, const uint8_t* at, size_t words)
{
    const __m512i shifts = _mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i nearCarry = _mm512_set1_epi32(0x3FFE0000);
    const __m512i bit30 = _mm512_set1_epi32(0x40000000);
    const __m512i bit31 = _mm512_set1_epi32(int32_t(0x80000000u));
    const __m512i bit0 = _mm512_set1_epi32(1);
    size_t i = 0;
    for (; i + kWideWords <= words; i += kWideWords, at += 4 * kWideWords) {
        // V_j in lane j - 1: each lane adds the lanes below it, shifted,
        // doubling the span every pass.
        __m512i v = _mm512_loadu_si512(at);
        v = _mm512_add_epi32(v, _mm512_maskz_slli_epi32(kAll, _mm512_maskz_alignr_epi32(kAll, v, zero, 15), 1));
        v = _mm512_add_epi32(v, _mm512_maskz_slli_epi32(kAll, _mm512_maskz_alignr_epi32(kAll, v, zero, 14), 2));
        v = _mm512_add_epi32(v, _mm512_maskz_slli_epi32(kAll, _mm512_maskz_alignr_epi32(kAll, v, zero, 12), 4));
        v = _mm512_add_epi32(v, _mm512_maskz_slli_epi32(kAll, _mm512_maskz_alignr_epi32(kAll, v, zero, 8), 8));
        v = _mm512_maskz_permutexvar_epi32(kAll, shifts, v);
        const uint32_t lastV = uint32_t(_mm512_cvtsi512_si32(v));
        const __m512i a = _mm512_add_epi32(_mm512_maskz_sllv_epi32(kAll, _mm512_set1_epi32(int32_t(sum)), shifts), v);
        if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(a, nearCarry), nearCarry) != 0) {
            sum = PlainSteps(sum, at, kWideWords);
            continue;
        }
        uint32_t top = _mm512_test_epi32_mask(a, bit30);
        uint32_t sign = _mm512_test_epi32_mask(a, bit31);
        uint32_t low = _mm512_test_epi32_mask(a, bit0);
        // The three masks go to general registers at once: left to itself
        // the compiler sends the combination back to test one of them under
        // it, a second round trip on the path every step waits for.
        __asm__("" : "+r"(top), "+r"(sign), "+r"(low));
        const uint32_t folds = top + 2 * (sign & ~(low ^ (top >> 1)));
        sum = (sum << 16) + 2 * lastV + folds;
    }
    return PlainSteps(sum, at, words - i);
}

bool HasWideSteps()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

#endif

}  // namespace

uint32_t DsidStepWords(uint32_t sum, const uint8_t* bytes, size_t words)
{
#ifdef KORVEL_DSID_WIDE_STEPS
    if (words >= kWideWords && HasWideSteps())
        return WideSteps(sum, bytes, words);
#endif
    return PlainSteps(sum, bytes, words);
}
