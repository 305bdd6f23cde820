// KADClientTransaction: one request's wait for its reply, and the map of waiting transactions.
#pragma once

#include <condition_variable>
#include <cstdint>

#include "zel/wevent.h"

class KADPromptHandler;
class ResultsLog;

struct KADClientTransaction {
    KADClientTransaction(KADPromptHandler* handler, ResultsLog* log, bool keepLog)
        : promptHandler(handler), keepResultsLog(keepLog), resultsLog(log)
    {}

    int32_t clientTransactionID = 0;
    // Set when the reply has arrived or the connection failed.
    Zel::WEvent wake{true, false};
    // Its requester's turn to read, while it waits on the client's read
    // lock: only the changes that concern it wake it.
    std::condition_variable turn;
    KADPromptHandler* promptHandler = nullptr;
    bool keepResultsLog = false;
    bool registered = false;
    bool aborted = false;
    ResultsLog* resultsLog = nullptr;
    // The connection whose reader woke this transaction.
    uint64_t replyGeneration = 0;
    // The connection the request went out on; 0 until it is sent. Only that
    // connection's end fails the transaction.
    uint64_t sentGeneration = 0;
    // The daemon said it never ran the request (it closed first): it fails
    // at once, and is not lost with the link.
    bool notTaken = false;
};

// Takes the next id (1 upward, never 0), enters the transaction in the map and
// registers its results log under that id.
void BeginTransaction(KADClientTransaction& transaction);
// Leaves the map; unless kept, the results log is unregistered.
void EndTransaction(KADClientTransaction& transaction);
// The reader found a reply: the transaction leaves the map and is woken.
// False for an id nobody waits for. `woken` is which transaction, to be
// told only while it is still found waiting (it may be gone by then).
bool ReceiveTransactionReply(int32_t clientTransactionID, uint64_t generation,
                             const KADClientTransaction** woken = nullptr);
// The request goes out on the connection `generation` next: from now on the
// end of that connection fails it.
void MarkTransactionSent(KADClientTransaction& transaction, uint64_t generation);
// Its frame did not go out whole, so the daemon never saw it: a failure of
// that connection that reached it meanwhile is dropped, and it may go out
// on the next connection.
void WithdrawTransactionSend(KADClientTransaction& transaction);
// The connection `generation` failed: the transactions sent on it are marked
// aborted and woken. One not sent yet, or sent on another connection, is left
// alone; its request never reached this one.
void AbortConnectionTransactions(uint64_t generation);
// The daemon of the link `generation` said it will not run the request
// `clientTransactionID`; no reply follows, and its requester is woken to
// fail. False for an id nobody waits for there.
bool MarkTransactionNotTaken(int32_t clientTransactionID, uint64_t generation);
// The daemon closes the link `generation` in order: every request sent on
// it still without its reply was never run, and each is woken to fail.
// True when one was.
bool MarkLinkRequestsNotTaken(uint64_t generation);
// Whether a request sent on the link `generation` still waits for its reply.
bool HasTransactionsOnLink(uint64_t generation);
// The prompt handler of a waiting transaction; false when the id is unknown.
bool FindTransactionPromptHandler(int32_t clientTransactionID, KADPromptHandler*& handler);

// Test seams: the id the next request takes, and the number of waiting transactions.
void SetNextTransactionIDForTesting(int32_t id);
int32_t PeekNextTransactionIDForTesting();
size_t GetWaitingTransactionCountForTesting();
