// Lines from the daemon's start (such as a rebuilt index) for the next command a user runs, a rebuild's kept on disk until one was told.
#pragma once

#include <string>

class KADConnection;
class ResultsLog;

// The file beside the index that keeps a rebuild's notice until a command
// was told: a daemon that ends first (killed, the machine off) leaves it
// for the next start.
std::string KADStartupNoticePath(const std::string& databasePath);
// Makes the lines the kept notice, in place of any earlier one, and writes
// them to `path`, flushed, before the caller makes the change they tell of
// lasting. False when the file could not be written: nothing is kept then,
// and the change must not be made lasting, or a daemon ended before any
// command was told would leave it untold for good.
bool KADKeepStartupNotice(const std::string& path, const ResultsLog& lines);
// Takes up the notice an earlier start kept and no command was told.
void KADLoadStartupNotice(const std::string& path);
// One more line, for this run only (what a start finds again at each start
// while it stays), told after the kept notice.
void KADAddStartupNotice(const std::string& text);
// Sends the lines, once, to the connection when it is a user's command's
// (a client with the client flag set): as result lines of no one request,
// which the client shows with whatever command runs (status and
// printconfig, which hand the daemon no results log, included); the kept
// notice's file then goes. True when they were sent.
bool KADSendStartupNotice(KADConnection& connection);
// Sends lines of no one request to the connection now. False when they
// could not be sent.
bool KADSendConnectionLines(KADConnection& connection, const ResultsLog& lines);
