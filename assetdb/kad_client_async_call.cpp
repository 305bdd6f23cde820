// The daemon's asynchronous calls: each answered on a thread of its own through AsyncCallAnswer.
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_client_transaction.h"

#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "kuid/kuid.h"
#include "zel/dynamic_buffer.h"
#include "zel/pstring.h"
#include "zel/string.h"
#include "zel/thread.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Answers sent back: 2 when nobody can answer (go on), 4 when no request waits under the id.
constexpr int32_t AnswerNoHandler = 2;
// RunAsyncCall starts from 4 and lowers it to 2 once a waiting request is found.
constexpr int32_t AnswerUnknownTransaction = 4;

struct KADAsyncCall {
    int32_t clientTransactionID = 0;
    Zel::PString question;
    KUID assetId;
    uint64_t link = 0;
};

// Threads of calls that have been started; each is deleted (joined) by a
// later start or by the client's shutdown, never by itself.
struct AsyncCallThreads {
    std::mutex lock;
    std::vector<Zel::Thread*> threads;
};

AsyncCallThreads& Threads()
{
    static AsyncCallThreads threads;
    return threads;
}

void ReapEndedLocked(AsyncCallThreads& threads)
{
    // Running threads go to the front and ended ones to the back; only the ended ones are deleted
    // and erased, so no running thread is joined here.
    auto ended = std::partition(threads.threads.begin(), threads.threads.end(),
                                [](Zel::Thread* thread) { return !thread->HasEnded(); });
    for (auto it = ended; it != threads.threads.end(); ++it)
        delete *it;
    threads.threads.erase(ended, threads.threads.end());
}

uint32_t AsyncCallProcedure(void* parameter)
{
    auto* call = static_cast<KADAsyncCall*>(parameter);
    // RunAsyncCall already posts the answer; the thread owns the call record and frees it when
    // done.
    KADClient::RunAsyncCall(call->clientTransactionID, call->question, call->assetId, call->link);
    delete call;
    return 0;
}

}  // namespace

void KADClient::StartAsyncCall(int32_t clientTransactionID, const Zel::PString& question, const KUID& assetId,
                               uint64_t link)
{
    auto* call = new KADAsyncCall;
    call->clientTransactionID = clientTransactionID;
    call->question = question;
    call->assetId = assetId;
    call->link = link;
    // The procedure runs only after Resume; when Resume fails it never ran, so both the thread and
    // the call are freed here instead of by the procedure.
    auto* thread = new Zel::Thread(AsyncCallProcedure, call, false);
    if (!thread->Resume()) {
        delete thread;
        delete call;
        return;
    }
    AsyncCallThreads& threads = Threads();
    std::lock_guard<std::mutex> guard(threads.lock);
    // Ended threads are reaped only here and in WaitForAsyncCalls, so a finished thread stays
    // listed until the next start.
    ReapEndedLocked(threads);
    threads.threads.push_back(thread);
}

void KADClient::WaitForAsyncCalls()
{
    AsyncCallThreads& threads = Threads();
    std::vector<Zel::Thread*> waiting;
    {
        std::lock_guard<std::mutex> guard(threads.lock);
        // Joining happens outside the lock; a call started after the swap goes into the emptied
        // list and is not waited for.
        waiting.swap(threads.threads);
    }
    for (Zel::Thread* thread : waiting)
        delete thread;
}

int32_t KADClient::RunAsyncCall(int32_t clientTransactionID, const Zel::PString& question, const KUID& assetId,
                                uint64_t link)
{
    KADPromptHandler* handler = nullptr;
    int32_t answer = AnswerUnknownTransaction;
    // For example, an id with no waiting request answers 4, a waiting request without a handler
    // answers 2, and one with a handler answers whatever Ask returns.
    if (FindTransactionPromptHandler(clientTransactionID, handler)) {
        answer = AnswerNoHandler;
        if (handler)
            answer = handler->Ask(Zel::String(question.c_str()), Zel::String(), assetId, nullptr);
    }
    PostAsyncCallResult(clientTransactionID, answer, link);
    return answer;
}

bool KADClient::PostAsyncCallResult(int32_t clientTransactionID, int32_t answerCode, uint64_t link)
{
    // The answer is two 32-bit words, transaction id then answer code; Rewind is needed because a
    // request is sent from its current position.
    TBuffer request(new Zel::DynamicBuffer(0, 512), true);
    request.WriteUInt32(static_cast<uint32_t>(clientTransactionID));
    request.WriteUInt32(static_cast<uint32_t>(answerCode));
    request.Rewind();
    TBuffer reply(new Zel::DynamicBuffer(0, 512), true);
    // Sent only on the link that asked; the reply buffer is never read.
    return RequestOnLink(link, KADRequestNumber(KADRequestCode::AsyncCallAnswer), request, reply);
}
