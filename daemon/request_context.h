// What a request handler is given: the request, its reply, its connection and the store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/streams/t_buffer.h"
#include "daemon/daemon_connection.h"
#include "daemon/payload_budget.h"
#include "zel/page_bytes.h"

class KADSettingsCache;
class KADStoreConnection;
class ResultsLog;
struct KADDaemonConfig;
struct KADDaemonPaths;

// Services of the daemon a handler may call.
class KADDaemonControl {
public:
    virtual ~KADDaemonControl() = default;
    // Starts the orderly close of the whole daemon; returns at once.
    virtual void RequestShutdown() = 0;
};

struct KADRequestContext {
    // Written out, so that make_shared does not first zero the whole context,
    // the buffers' 4 KiB caches included, on every request.
    KADRequestContext() {}

    std::shared_ptr<KADConnection> connection;
    std::int32_t code = 0;
    std::int32_t transactionId = 0;
    // The payload's bytes as they arrived, and the stream over them in place
    // (declared first, so the bytes outlive the stream).
    Zel::PageBytes payload;
    // The payload, positioned at its start.
    TBuffer request;
    // The request's share of the memory budget while its handler runs; null
    // for a context made without a server.
    KADPayloadClaim* share = nullptr;
    // Written by the handler; sent whole as the one reply after it returns.
    // A handler that fails leaves an empty reply.
    TBuffer reply;
    // The calling worker's own connection to the index; null on the reader
    // lane, whose handlers must not touch the index.
    KADStoreConnection* store = nullptr;
    KADDaemonControl* control = nullptr;
    // The daemon's folders and what kaddaemon.cfg said at start, as the
    // server found them once; null only for a context made without a server.
    const KADDaemonPaths* paths = nullptr;
    const KADDaemonConfig* config = nullptr;
    // The server's settings values for its index; null for a context made
    // without a server, which reads them from the index.
    KADSettingsCache* settings = nullptr;
    // Set by a handler whose reply is too large to build in memory: its size
    // and what hands it over in pieces, sent after the handler returns in
    // place of `reply`.
    std::uint64_t piecesSize = 0;
    std::function<bool(const KADConnection::Pieces& send)> replyPieces;
    // Set when the request or its reply was large: memory is given back
    // once the context is gone.
    bool largeBuffers = false;
    // Set when HoldMore was refused: the connection ends without a reply,
    // as it does for a payload the budget has no room for.
    bool overBudget = false;
    // Set by a handler that wants the connection closed after its reply.
    bool closeAfterReply = false;

    // Sends the log's lines from firstLine on as one type-3 note for this
    // request. Lines go out before the reply because the handler sends them
    // before it returns; the client adds them to the request's log as they
    // arrive.
    void SendResultLines(const ResultsLog& log, std::int32_t firstLine = 0);
    // One error line of its own, sent the same way.
    void SendErrorLine(const std::string& text);

    // Counts memory the handler is about to hold beside the payload (what it
    // reads the payload into); false, and overBudget set, when the budget has
    // no room for it: the handler then stops and leaves the reply empty.
    bool HoldMore(std::size_t bytes);
    // Gives back part of what HoldMore counted.
    void HoldLess(std::size_t bytes);
    // Frees the payload once the handler has read what it needs: the stream
    // over it is emptied with it.
    void DropPayload();
};
