// Reading a number as strtod reads it in the "C" locale, whatever locale the process runs in.
#pragma once

#include <cstddef>
#include <string_view>

namespace Zel {

// The number at the start of text, read as strtod (and so atof) reads it
// in the "C" locale: leading white space, a sign, then a decimal number
// with its point and exponent, a hexadecimal one ("0x10" is 16, "0x1p3" is
// 8), "inf", "infinity" or "nan" (any letter case, "nan(...)" too), as far
// as they form a number ("2.5m" is 2.5). No number at the start gives 0.
// used, when given, receives the count of bytes read, 0 when none were.
// The process's locale would make "1.5" read as 1 under a comma-decimal
// locale, so a locale object of its own is used.
double ReadCNumber(std::string_view text, size_t* used = nullptr);

}  // namespace Zel
