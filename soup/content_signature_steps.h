// The content signature's word steps over a run of whole words, sixteen at a time where the processor allows.
#pragma once

#include <cstddef>
#include <cstdint>

// The signature's running sum after `words` little-endian words at `bytes`,
// from `sum`: per word s = s + w, then s = (s >> 30) | (s << 1).
uint32_t DsidStepWords(uint32_t sum, const uint8_t* bytes, size_t words);
