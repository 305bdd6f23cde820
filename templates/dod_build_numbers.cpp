// The build comparisons of the template checks.
#include "templates/dod_build_numbers.h"

#include <cmath>
#include <limits>

namespace DODLib {

namespace {

// The int part of a build in hundredths. A build no int holds (an absurd or
// damaged "korvel-build") is the newest or oldest there could be by its sign,
// instead of a conversion past the int's range, which made a huge build the
// oldest of all; one that is not a number stays the oldest.
int HundredthsToInt(float hundredths)
{
    if (hundredths >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (hundredths > -2147483648.0f)
        return int(hundredths);
    return std::numeric_limits<int>::min();
}

}  // namespace

float CheckBuildFromConfigValue(float korvelBuild)
{
    return korvelBuild + 0.001f;
}

int TruncatedBuild(float build)
{
    return HundredthsToInt(build * 100.0f);
}

int RoundedBuild(float build)
{
    return HundredthsToInt(build * 100.0f + 0.1f);
}

bool IsBefore31Untruncated(float build)
{
    return build * 100.0f < 310.0f;
}

bool AllowsCommentTags(float build)
{
    return build < 2.5f;
}

bool SkipsArraySizeCheck(float build)
{
    return build < 2.89f;
}

bool NeedsConfigUpgrade(float build)
{
    return std::trunc(double(build) * 100.0) < 290.0;
}

}  // namespace DODLib
