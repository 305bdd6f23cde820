// A line from the daemon's start (such as a rebuilt index) for the first client request that shows lines.
#pragma once

#include <cstdint>
#include <string>

// Kept until one request of a client that keeps a results log takes it.
void KADSetStartupNotice(const std::string& text);
// The notice, once, when the request's lines reach a results log on the
// client's side; false when there is none or the request shows no lines.
bool KADTakeStartupNotice(std::int32_t code, std::string& text);
