// KADFailureReport: the daemon's reason, the lost link, or the command's own text.
#include "assetdb/kad_failure_report.h"

#include "results/results_log.h"
#include "assetdb/kad_asset_info.h"
#include "assetdb/kad_client.h"
#include "kuid/kuid.h"

namespace {

// Field mask of GetAssetInfo for the status bytes alone: enough for "found".
constexpr int32_t StatusFields = 8;

}  // namespace

// Takes the log's error count and both client counters now, so every later check sees only what
// happened after this point; the report must be made before the request is sent, or an earlier
// error line would count as the explanation.
KADFailureReport::KADFailureReport(ResultsLog& log)
    : log(log),
      errorsBefore(log.ErrorCount()),
      lostBefore(KADClient::LostRequestCount()),
      closedBefore(KADClient::ClosedRequestCount())
{}

bool KADFailureReport::RequestLost() const
{
    return KADClient::LostRequestCount() != lostBefore;
}

bool KADFailureReport::DaemonClosed() const
{
    return KADClient::ClosedRequestCount() != closedBefore;
}

bool KADFailureReport::IsExplained() const
{
    // Losing the request counts as explained on its own, because the dispatcher writes that line;
    // otherwise only an error added to this log since construction counts.
    return RequestLost() || log.ErrorCount() != errorsBefore;
}

void KADFailureReport::Explain(const KUID& id, const char* text)
{
    if (!IsExplained())
        log.AddAssetMessage(ResultsLog::MessageKind::Error, id, text);
}

void KADFailureReport::ExplainRefusal(const KUID& id, const char* refusedText)
{
    if (IsExplained())
        return;
    // Only the status fields are asked for, since nothing beyond whether the daemon knows the id
    // is used here.
    KADAssetInfo info;
    bool known = KADClient::GetAssetInfo(id, StatusFields, info);
    // The asset query is itself a request and may be lost too, so RequestLost is checked again
    // after it; in that case the dispatcher's line stands and nothing is added.
    if (!RequestLost())
        log.AddAssetMessage(ResultsLog::MessageKind::Error, id, known ? refusedText : "Unknown AssetID.");
}

void KADFailureReport::Explain(const char* text)
{
    if (!IsExplained())
        log.AddMessage(ResultsLog::MessageKind::Error, text);
}
