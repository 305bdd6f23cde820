// The lines a command's log ends with, as the tests expect them.
#pragma once

#include <string>

namespace E2E {

inline constexpr char NoErrors[] = "OK (0 Errors, 0 Warnings)\n";

// A log of one error that names no asset.
inline std::string ErrorLine(const std::string& text)
{
    return "- <NULL> : " + text + "\nOK (1 Errors, 0 Warnings)\n";
}

}  // namespace E2E
