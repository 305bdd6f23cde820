// GSRouter: subscriptions, immediate delivery, the ring of posted messages,
// the delay queue, the periodic step and the diagnostics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "script/vm/gs_game_object.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_node.h"
#include "script/vm/gs_router.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

namespace {

// The low bits of a message key hold a time: the delay while the message is being queued, then its
// absolute due time once a copy sits in the delay queue. The clock wraps within the same bits.
constexpr uint32_t kTimeMask = 0x3FFFFFFF;
// Majors below this value need no subscription: they reach the destination node, or every node.
// From this value on, a receiver needs a subscription count of at least 1.
constexpr uint16_t kFirstSubscribedMajor = 100;

// This flag is shared by every router and is switched only through SetTrace.
bool g_trace = false;

// This is only meaningful for copies in delayed_, whose time bits QueueMessage has rewritten from
// a delay into clock_ plus that delay.
uint32_t DueTime(const GSMessage* message)
{
    return message->key & kTimeMask;
}

}  // namespace

void GSRouter::SetTrace(bool on)
{
    g_trace = on;
}

int32_t GSRouter::SubscriptionCount(const GSNode* node, uint16_t major) const
{
    // With make false the lookup never creates an entry, so a node or major that was never counted
    // reads as 0.
    const int32_t* count = CountOf(node, major, false);
    return count != nullptr ? *count : 0;
}

// With make, operator[] creates a zero count under the major, so a plain lookup can grow
// subscriptions_. Without make, a missing major or node gives null. Either way the pointer is
// cached in the node's slot major % kRecentCounts, replacing whichever major held that slot.
int32_t* GSRouter::CountOfSlow(const GSNode* node, uint16_t major, bool make) const
{
    GSNode* key = const_cast<GSNode*>(node);
    int32_t* count = nullptr;
    if (make) {
        // The const_cast lets this const method insert the entry.
        count = &const_cast<GSRouter*>(this)->subscriptions_[major][key];
    } else {
        const auto tree = subscriptions_.find(major);
        if (tree == subscriptions_.end())
            return nullptr;
        const auto found = tree->second.find(key);
        if (found == tree->second.end())
            return nullptr;
        count = const_cast<int32_t*>(&found->second);
    }
    // A count stays where it is until its node leaves the router.
    if (node != nullptr && node->router_ == this)
        node->recentCounts_[major % GSNode::kRecentCounts] = GSNode::RecentCount{major, count};
    return count;
}

void GSRouter::ForgetRecentCounts(const GSNode* node)
{
    // Every slot is reset to a default RecentCount, dropping each cached count pointer.
    for (GSNode::RecentCount& recent : node->recentCounts_)
        recent = GSNode::RecentCount{};
}

GSMessage* GSRouter::NewFrameMessage()
{
    // Step resets each frame memory only two switches after it became current. So a message taken
    // here stays valid through the delivery done by the next Step.
    return static_cast<GSMessage*>(frameMessages_[currentFrame_].Alloc(sizeof(GSMessage), 4));
}

// Copies kept for later (the delay queue, thread queues) are script memory:
// a script that posts delayed messages without end meets its budget instead
// of taking the machine's memory.
GSMessage* GSRouter::AllocMessage()
{
    GSHeap& heap = GSHeap::Context();
    // The budget is checked first and charged only after the pool succeeds, so a failed allocation
    // costs nothing.
    if (!heap.Fits(sizeof(GSMessage)))
        return nullptr;
    GSMessage* message = static_cast<GSMessage*>(messageMemory_.Alloc());
    if (message != nullptr)
        heap.Charge(sizeof(GSMessage));
    return message;
}

void GSRouter::FreeMessage(GSMessage* message)
{
    // The charge is undone only when the pool reports it freed the block. This keeps the charge
    // balanced with AllocMessage.
    if (message != nullptr && messageMemory_.Free(message))
        GSHeap::Context().Uncharge(sizeof(GSMessage));
}

void GSRouter::DeliverTo(GSNode* node, const GSMessage& message) const
{
    node->ReceiveMessage(message);
}

void GSRouter::DeliverMessage(const GSMessage& message)
{
    if (g_trace)
        TraceMessage(message);
    // The configured dump pair, when it is not 0,0, is consumed here and never reaches a node. It
    // dumps the stacks of the destination game object, or of every node when there is no
    // destination.
    if (message.major == dumpMajor_ && message.minor == dumpMinor_ && (dumpMajor_ != 0 || dumpMinor_ != 0)) {
        if (message.destination != 0) {
            GSNode* node = FindNode(message.destination);
            if (node != nullptr && node->HasFlag(GSNode::kNodeGameObject))
                static_cast<GSGameObject*>(node)->DumpThreadStacks();
        } else {
            DumpAllThreadStacks();
        }
        return;
    }
    const bool subscribed = message.major >= kFirstSubscribedMajor;
    if (message.destination != 0) {
        GSNode* node = FindNode(message.destination);
        // A destination id with no node drops the message silently.
        if (node == nullptr)
            return;
        if (subscribed) {
            const int32_t* count = CountOf(node, message.major, false);
            // A directed message of a subscribed major still needs a positive count and no
            // kNodeUnsubscribed flag.
            if (count == nullptr || *count < 1 || node->HasFlag(GSNode::kNodeUnsubscribed))
                return;
        }
        DeliverTo(node, message);
        return;
    }
    // Receivers may subscribe, unsubscribe, join or leave while the message
    // goes round: each is reached through a list taken first, and skipped
    // once it has left this router.
    std::vector<std::pair<GSNode*, int32_t>> receivers;
    if (subscribed) {
        const auto tree = subscriptions_.find(message.major);
        if (tree == subscriptions_.end())
            return;
        for (const auto& [node, count] : tree->second) {
            if (count > 0 && !node->HasFlag(GSNode::kNodeUnsubscribed))
                receivers.emplace_back(node, node->Id());
        }
    } else {
        // Without a subscription, the message goes to every node in list order.
        for (Utils::IDoubleLinkListNode* at = nodes_.First(); at != nullptr; at = nodes_.After(at))
            receivers.emplace_back(static_cast<GSNode*>(at), static_cast<GSNode*>(at)->Id());
    }
    for (const auto& [node, id] : receivers) {
        // Comparing the pointer as well as the id means another node that now holds the same id is
        // not reached.
        if (FindNode(id) == node)
            DeliverTo(node, message);
    }
}

bool GSRouter::QueueMessage(GSMessage* message)
{
    if (message == nullptr)
        return false;
    // A zero delay queues the caller's message itself, with no copy. It must stay alive until the
    // next Step delivers it, as frame memory from NewFrameMessage does.
    const uint32_t delay = message->key & kTimeMask;
    if (delay == 0) {
        posted_.push_back(message);
        return true;
    }
    GSMessage* copy = AllocMessage();
    // A delayed message is copied into budgeted memory. When the budget or the pool refuses, the
    // message is not queued and false is returned.
    if (copy == nullptr)
        return false;
    *copy = *message;
    // The high key bits are kept and the time bits become the due time: with clock_ 1000 and a
    // delay of 250, the due time is 1250.
    copy->key = (message->key & ~kTimeMask) | ((clock_ + delay) & kTimeMask);
    ++delayCount_;
    // delayed_ is a 1-based binary min-heap on due time. Index 0 is unused, so the size must
    // exceed delayCount_.
    if (delayed_.size() <= delayCount_)
        delayed_.resize(delayCount_ + 1, nullptr);
    // Equal due times never overtake the entry above them.
    uint32_t i = delayCount_;
    while (i > 1 && delayed_[i / 2] != nullptr && DueTime(copy) < DueTime(delayed_[i / 2])) {
        delayed_[i] = delayed_[i / 2];
        i /= 2;
    }
    delayed_[i] = copy;
    return true;
}

void GSRouter::SiftDown(uint32_t i)
{
    GSMessage* entry = delayed_[i];
    // The smaller child is followed. The entry stops only when it is strictly earlier than that
    // child, so on a tie it moves down.
    while (2 * i <= delayCount_) {
        uint32_t child = 2 * i;
        if (child + 1 <= delayCount_ && DueTime(delayed_[child + 1]) < DueTime(delayed_[child]))
            ++child;
        if (DueTime(entry) < DueTime(delayed_[child]))
            break;
        delayed_[i] = delayed_[child];
        i = child;
    }
    delayed_[i] = entry;
}

void GSRouter::RemoveDelayed(uint32_t i)
{
    // The last entry fills the hole, its old slot is cleared, and it sifts down unless the hole
    // was the last slot.
    delayed_[i] = delayed_[delayCount_];
    delayed_[delayCount_] = nullptr;
    --delayCount_;
    if (i <= delayCount_)
        SiftDown(i);
}

void GSRouter::ClearQueuedMessages(GSNode* node, const char* major, const char* minor)
{
    if (node == nullptr)
        return;
    const uint16_t majorId = InternName(major);
    const uint16_t minorId = InternName(minor);
    int removed = 0;
    // The scan runs backwards because each removal pulls in the last entry, which has already been
    // checked. The guard below skips indices past the shrunken heap. A minor that interns to id 1
    // matches every minor.
    for (uint32_t i = delayCount_; i >= 1; --i) {
        if (i > delayCount_)
            continue;
        GSMessage* message = delayed_[i];
        if (message->destination != node->Id() || message->major != majorId ||
            (minorId != 1 && message->minor != minorId)) {
            continue;
        }
        RemoveDelayed(i);
        FreeMessage(message);
        ++removed;
    }
    if (removed > 0 && GSLogEnabled()) {
        GSLog("%d queued router messages cleared for %04d '%s', message %s, %s", removed, node->Id(),
              node->GetName().c_str(), major != nullptr ? major : "", minor != nullptr ? minor : "");
    }
}

void GSRouter::Step(float dt)
{
    // Milliseconds (rounded: 0.015f is a hair below 15 ms); a negative or NaN
    // step does not turn the clock back.
    const double ticks = std::isfinite(dt) && dt > 0.0f ? std::round(double(dt) * 1000.0) : 0.0;
    // fmod keeps a huge step within uint32_t before the cast, and the mask makes the clock wrap.
    clock_ = (clock_ + static_cast<uint32_t>(std::fmod(ticks, double(kTimeMask) + 1.0))) & kTimeMask;
    // What was posted so far lives in the current frame memory; the other
    // one backs only messages that the previous step delivered.
    const size_t postedBefore = posted_.size();
    const int older = 1 - currentFrame_;
    // The frame memory reset here is the one the previous step's delivered messages used. Messages
    // posted since then stay in the other one.
    frameMessages_[older].Reset();
    currentFrame_ = older;
    // Due copies are delivered earliest first and freed afterwards. A handler may queue more
    // messages meanwhile.
    while (delayCount_ > 0 && DueTime(delayed_[1]) <= clock_) {
        GSMessage* message = delayed_[1];
        RemoveDelayed(1);
        DeliverMessage(*message);
        FreeMessage(message);
    }
    // Only messages posted before this step are delivered now, so posts made during delivery wait
    // for the next step. The empty check stops the loop if a nested step has drained the queue.
    for (size_t i = 0; i < postedBefore && !posted_.empty(); ++i) {
        const GSMessage* message = posted_.front();
        posted_.pop_front();
        DeliverMessage(*message);
    }
    // A node processed here may step this router again: the list is this
    // step's own, and goes back for the next step's use afterwards.
    std::vector<std::pair<GSNode*, int32_t>> due;
    // Swapping in the spare reuses its capacity, and a nested Step finds an empty spare of its
    // own.
    due.swap(dueSpare_);
    due.clear();
    std::sort(scheduled_.begin(), scheduled_.end(), std::less<GSNode*>());
    // Sorting by address and removing duplicates processes a node scheduled twice only once.
    scheduled_.erase(std::unique(scheduled_.begin(), scheduled_.end()), scheduled_.end());
    for (GSNode* node : scheduled_)
        due.emplace_back(node, node->Id());
    scheduled_.clear();
    for (const auto& [node, id] : due) {
        if (FindNode(id) != node)
            continue;
        // The flag is cleared before Process, so the node can schedule itself again.
        node->scheduled_ = false;
        if (node->HasFlag(GSNode::kNodeDeleteRequested)) {
            // Nothing refers to it any more: it leaves, and goes.
            RemoveNode(node);
            // A node with a delete request is removed and deleted instead of processed.
            delete node;
            continue;
        }
        node->Process(dt);
    }
    // The larger buffer is kept as the spare for the next step.
    if (due.capacity() > dueSpare_.capacity())
        dueSpare_.swap(due);
}

std::string GSRouter::Describe(const GSMessage& message) const
{
    const GSNode* source = FindNode(message.source);
    const GSNode* destination = FindNode(message.destination);
    char text[1024];
    // Text past 1024 bytes is truncated.
    std::snprintf(text, sizeof text, "router message from %04d '%s' to %04d '%s', message %s, %s", message.source,
                  source != nullptr ? source->GetName().c_str() : "", message.destination,
                  destination != nullptr ? destination->GetName().c_str() : "", NameOf(message.major).c_str(),
                  NameOf(message.minor).c_str());
    return text;
}

void GSRouter::DescribeMessage(const GSMessage& message, std::string* text) const
{
    *text += Describe(message);
    *text += "\n";
}

void GSRouter::TraceMessage(const GSMessage& message) const
{
    const Zel::String& major = NameOf(message.major);
    const Zel::String& minor = NameOf(message.minor);
    // Two very frequent messages are left out of the trace.
    if ((major == "Train" && minor == "ThrottleChanged") || minor == "Tick")
        return;
    // The flag is checked again so that a direct call respects it too.
    if (g_trace)
        GSLog("%s", Describe(message).c_str());
}

void GSRouter::PrintInfo() const
{
    // Every diagnostic here does nothing while logging is off.
    if (!GSLogEnabled())
        return;
    GSLog("ROUTER INFO\n===========");
    GSLog("%d Node(s)", static_cast<int>(nodes_.Count()));
    GSLog("%d Message(s) in the delay queue", static_cast<int>(delayCount_));
    // idCounter_ is reported as the count of major types.
    GSLog("%d Major types", static_cast<int>(idCounter_));
    GSLog("%d Message allocations", static_cast<int>(messageMemory_.LiveCount()));
    GSLog("%d Frame message allocations", static_cast<int>(frameMessages_[currentFrame_].AllocationCount()));
    GSLog("%d Posted messages", static_cast<int>(posted_.size()));
    GSLog("%d Subscription AVL trees", static_cast<int>(subscriptions_.size()));
}

void GSRouter::DumpAllThreadStacks() const
{
    if (!GSLogEnabled())
        return;
    GSLog("*** DUMPING ALL THREAD STACKS ***");
    for (Utils::IDoubleLinkListNode* at = nodes_.First(); at != nullptr; at = nodes_.After(at)) {
        GSNode* node = static_cast<GSNode*>(at);
        // Only game object nodes have thread stacks to dump.
        if (node->HasFlag(GSNode::kNodeGameObject))
            static_cast<GSGameObject*>(node)->DumpThreadStacks();
    }
}

}  // namespace GSRuntime
