// Result lines of a request, sent to its client as type-3 notes.
#include "daemon/request_context.h"

#include "results/results_log.h"
#include "assetdb/protocol/kad_protocol.h"

void KADRequestContext::SendErrorLine(const std::string& text)
{
    ResultsLog lines;
    lines.AddMessage(ResultsLog::MessageKind::Error, text.c_str());
    SendResultLines(lines);
}

void KADRequestContext::SendResultLines(const ResultsLog& log, std::int32_t firstLine)
{
    // uint32 clientTransactionID, then the log in its wire form: the client
    // finds the request's log by the id and appends the lines at once.
    TBuffer note;
    note.WriteUInt32(static_cast<std::uint32_t>(transactionId));
    log.WriteTo(note, firstLine);
    connection->SendNote(static_cast<std::int32_t>(KADNoteType::ResultLines), note.Data(),
                         static_cast<std::size_t>(note.DataLength()));
}

bool KADRequestContext::HoldMore(std::size_t bytes)
{
    if (share == nullptr || share->Grow(bytes))
        return true;
    overBudget = true;
    return false;
}

void KADRequestContext::HoldLess(std::size_t bytes)
{
    if (share != nullptr)
        share->Shrink(bytes);
}

void KADRequestContext::DropPayload()
{
    request.Buffer().Borrow(nullptr, 0);
    request.Rewind();
    payload.Release();
}
