// Result lines the daemon sends for no one request, kept until the running command shows them.
#pragma once

class ResultsLog;
class TBuffer;

// Reads one wire-form log (the rest of a result-lines notification) and
// keeps its lines. Called on the client's reader thread.
void KADKeepDaemonLines(TBuffer& payload);
// Appends the lines kept so far to the command's log and forgets them; a
// line arrives with whichever request came first (start-up's included), and
// is shown once, by the command that runs when it came.
void KADMoveDaemonLines(ResultsLog& into);
