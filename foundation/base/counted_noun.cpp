// A count followed by its noun in the singular or the plural, for the lines people read.
#include "foundation/base/counted_noun.h"

std::string CountedNoun(std::size_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}
