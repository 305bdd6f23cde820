// A count followed by its noun in the singular or the plural, for the lines people read.
#pragma once

#include <cstddef>
#include <string>

// "1 asset", "0 assets", "2 assets": CountedNoun(count, "asset", "assets").
std::string CountedNoun(std::size_t count, const char* singular, const char* plural);
