// The transaction map: ids, registration of results logs, waking and aborting requesters.
#include "assetdb/kad_client_transaction.h"

#include "foundation/base/logging.h"
#include "results/results_log_registry.h"

#include <map>
#include <mutex>

namespace {

// Holds raw pointers to transactions owned by their requesters, so each transaction must be
// forgotten, by a reply or EndTransaction, before it is destroyed.
struct TransactionMap {
    std::mutex lock;
    std::map<int32_t, KADClientTransaction*> waiting;
    uint32_t nextID = 1;
};

TransactionMap& Map()
{
    static TransactionMap map;
    return map;
}

// Removes the entry and, unless kept, the log's registration; the map lock is held.
void ForgetLocked(TransactionMap& map, KADClientTransaction& transaction)
{
    // Guards against forgetting twice: after ReceiveTransactionReply has forgotten an entry, a
    // later EndTransaction finds registered false and does nothing.
    if (!transaction.registered)
        return;
    map.waiting.erase(transaction.clientTransactionID);
    transaction.registered = false;
    // With keepResultsLog set, the registry keeps the log under this id after the map entry is
    // gone.
    if (transaction.resultsLog && !transaction.keepResultsLog)
        ResultsLogRegistry::Unregister(transaction.clientTransactionID);
}

}  // namespace

void BeginTransaction(KADClientTransaction& transaction)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    // nextID is unsigned so that incrementing past the top wraps without undefined behaviour; for
    // example, 0xFFFFFFFF is handed out as -1, wraps to 0, and is then reset to 1.
    transaction.clientTransactionID = static_cast<int32_t>(map.nextID);
    // After -1 comes 1: the daemon never sees the id 0.
    map.nextID += 1;
    if (map.nextID == 0)
        map.nextID = 1;
    map.waiting[transaction.clientTransactionID] = &transaction;
    transaction.registered = true;
    if (transaction.resultsLog)
        ResultsLogRegistry::Register(transaction.clientTransactionID, transaction.resultsLog);
}

void EndTransaction(KADClientTransaction& transaction)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    ForgetLocked(map, transaction);
}

bool ReceiveTransactionReply(int32_t clientTransactionID, uint64_t generation, const KADClientTransaction** woken)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    // Entries are removed on reply, so a late or repeated reply for the same id takes this path.
    auto found = map.waiting.find(clientTransactionID);
    if (found == map.waiting.end()) {
        LogMessage("KADClientTransaction::ReceiveReply> received reply for unknown clientTransactionID=%d",
                   clientTransactionID);
        return false;
    }
    KADClientTransaction& transaction = *found->second;
    // Forgotten before waking, so a later abort or not-taken mark cannot find this transaction;
    // aborted is cleared because the reply wins over an abort that came earlier on the link.
    ForgetLocked(map, transaction);
    transaction.aborted = false;
    transaction.replyGeneration = generation;
    transaction.wake.Set();
    if (woken)
        *woken = &transaction;
    return true;
}

void MarkTransactionSent(KADClientTransaction& transaction, uint64_t generation)
{
    // sentGeneration is written under the map lock because the abort and not-taken scans read it
    // there.
    std::lock_guard<std::mutex> guard(Map().lock);
    transaction.sentGeneration = generation;
}

void WithdrawTransactionSend(KADClientTransaction& transaction)
{
    std::lock_guard<std::mutex> guard(Map().lock);
    // Clears the send and any stale wake-up or abort, so a later send of the same transaction
    // starts clean.
    transaction.sentGeneration = 0;
    transaction.aborted = false;
    transaction.wake.Reset();
}

void AbortConnectionTransactions(uint64_t generation)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    // Only transactions sent on this link are woken; they stay registered until their requesters
    // end them.
    for (auto& entry : map.waiting) {
        if (entry.second->sentGeneration != generation)
            continue;
        entry.second->aborted = true;
        entry.second->wake.Set();
    }
}

namespace {

// The map lock is held. A reply already handed over is left alone.
bool FailNotTakenLocked(KADClientTransaction& transaction, uint64_t generation)
{
    // A set wake means a reply was handed over or the transaction was already failed, so it is not
    // failed again.
    if (transaction.sentGeneration != generation || transaction.wake.IsSet())
        return false;
    transaction.notTaken = true;
    transaction.aborted = true;
    transaction.wake.Set();
    return true;
}

}  // namespace

bool MarkTransactionNotTaken(int32_t clientTransactionID, uint64_t generation)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    auto found = map.waiting.find(clientTransactionID);
    return found != map.waiting.end() && FailNotTakenLocked(*found->second, generation);
}

bool MarkLinkRequestsNotTaken(uint64_t generation)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    bool any = false;
    for (auto& entry : map.waiting)
        any = FailNotTakenLocked(*entry.second, generation) || any;
    return any;
}

bool HasTransactionsOnLink(uint64_t generation)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    for (const auto& entry : map.waiting)
        if (entry.second->sentGeneration == generation && !entry.second->wake.IsSet())
            return true;
    return false;
}

bool FindTransactionPromptHandler(int32_t clientTransactionID, KADPromptHandler*& handler)
{
    TransactionMap& map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    auto found = map.waiting.find(clientTransactionID);
    if (found == map.waiting.end())
        return false;
    // True means the id was found, even when the stored handler is null.
    handler = found->second->promptHandler;
    return true;
}

void SetNextTransactionIDForTesting(int32_t id)
{
    std::lock_guard<std::mutex> guard(Map().lock);
    // A request for 0 becomes 1, keeping the rule that id 0 is never handed out.
    Map().nextID = static_cast<uint32_t>(id == 0 ? 1 : id);
}

int32_t PeekNextTransactionIDForTesting()
{
    std::lock_guard<std::mutex> guard(Map().lock);
    return static_cast<int32_t>(Map().nextID);
}

size_t GetWaitingTransactionCountForTesting()
{
    std::lock_guard<std::mutex> guard(Map().lock);
    return Map().waiting.size();
}
