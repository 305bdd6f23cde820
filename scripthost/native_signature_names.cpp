// The class a native's signature text names it under.
#include "scripthost/native_signature_names.h"

std::string NativeClassOfSignature(std::string_view signature)
{
    const size_t at = signature.find('@');
    const size_t colons = signature.find("::");
    if (at == std::string_view::npos || colons == std::string_view::npos || colons < at)
        return std::string();
    return std::string(signature.substr(at + 1, colons - at - 1));
}
