// A line from the daemon's start (such as a rebuilt index) for the next command a user runs.
#pragma once

#include <string>

class KADConnection;

// Kept until a request of a user's command (a client with the client flag
// set) takes it.
void KADSetStartupNotice(const std::string& text);
// Sends the notice, once, to the connection when it is a user's command's:
// as result lines of no one request, which the client shows with whatever
// command runs (status and printconfig, which hand the daemon no results
// log, included). True when it was sent.
bool KADSendStartupNotice(KADConnection& connection);
