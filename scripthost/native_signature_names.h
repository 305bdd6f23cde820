// The class a native's signature text names it under.
#pragma once

#include <string>
#include <string_view>

// The class name a signature is bound under: the text between "@" and
// "::"; empty when the signature has no such part.
std::string NativeClassOfSignature(std::string_view signature);
