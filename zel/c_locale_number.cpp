// Reading a number as strtod reads it in the "C" locale.
#include "zel/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>

#include <string>

namespace Zel {

namespace {

// Made once and kept for the process: strtod_l only reads it.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

}  // namespace

double ReadCNumber(std::string_view text, size_t* used)
{
    // strtod needs a terminated string; pieces are short, so most fit here.
    char small[128];
    std::string large;
    const char* begin = small;
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        begin = large.c_str();
    }
    char* end = nullptr;
    const locale_t c = CLocale();
    // Without a locale object (no memory for one) the process's own reads
    // as the "C" locale unless the program changed it.
    const double number = c != locale_t(0) ? strtod_l(begin, &end, c) : strtod(begin, &end);
    if (used)
        *used = size_t(end - begin);
    return number;
}

}  // namespace Zel
