// Lines from the daemon's start (such as a rebuilt index) for the next command a user runs.
#pragma once

#include <string>

class KADConnection;

// One more line, kept until a request of a user's command (a client with
// the client flag set) takes them all.
void KADAddStartupNotice(const std::string& text);
// Sends the lines, once, to the connection when it is a user's command's:
// as result lines of no one request, which the client shows with whatever
// command runs (status and printconfig, which hand the daemon no results
// log, included). True when they were sent.
bool KADSendStartupNotice(KADConnection& connection);
