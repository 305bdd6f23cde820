// Reading the daemon link: whoever waits for the daemon reads the socket, and the thread for unasked notifications.
#pragma once

class NetTransport;
struct KADClientState;
struct KADClientTransaction;

// Waits until the transaction's reply has arrived, reading messages itself
// whenever nobody else reads, so a lone request needs no other thread. True
// when the reply is there: the socket is then the caller's, `transport`
// holds the reply's body, and ReleaseSocket must follow. False when the link
// failed first.
bool AwaitReply(KADClientState& state, KADClientTransaction& transaction, NetTransport*& transport);

// After a reply body: the socket is free for the next reader. A read that
// failed leaves the link dead first: shut down, every waiter failed.
void ReleaseSocket(KADClientState& state, NetTransport& transport, bool readFailed);

// Reads (whenever nobody else does) until the daemon has closed the link.
void AwaitConnectionEnd(KADClientState& state);

// The daemon has closed its end of the link (it ended, was killed, closed the
// link as idle or was asked to close), whatever of its messages is still unread.
bool DaemonHasClosedLink(const KADClientState& state);

// Marks the link connected once its handshake is done, so waiters may read it.
void OpenSocketForReading(KADClientState& state);
// Under the connection lock, before the transport goes: wakes a thread that
// reads the socket, waits until it has let go, and keeps everyone off it.
void CloseSocketForReading(KADClientState& state, NetTransport& transport);

// The thread that reads while no request waits; under the connection lock.
// Started only once something must hear the daemon unasked (the command
// host's questions) and the link is up.
void StartReaderThreadIfNeeded(KADClientState& state);
// Wakes the reader and waits for it to end.
void StopReaderThread(KADClientState& state);
