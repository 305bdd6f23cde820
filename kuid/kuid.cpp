// KUID range rule; the packed two-word form is inline in the header.
#include "kuid/kuid.h"

bool KUID::IsValid() const
{
    uint32_t high = uint32_t(user) & UserHighBits;
    if (uint32_t(version) > 127)
        return false;
    if (high == 0)
        return true;
    return high == UserHighBits && version == 127;
}

bool KUID::IsNull() const
{
    return *this == NullKUID;
}

bool KUID::IsShortForm() const
{
    return (version == 0 && user >= 0) || (version == 127 && user < 0);
}
