// GSRouter: the message switch of one context: message-type ids and the
// nodes, by id and by name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/common/block_memory.h"
#include "script/common/double_link_list.h"
#include "script/common/frame_memory.h"
#include "script/common/keyed_hash_table.h"
#include "script/vm/gs_node.h"
#include "zel/string.h"

namespace GSRuntime {

struct GSMessage;

class GSRouter {
public:
    GSRouter();
    // Ends the router (Done) and frees its tables.
    ~GSRouter();
    GSRouter(const GSRouter&) = delete;
    GSRouter& operator=(const GSRouter&) = delete;

    // 1 for a null or empty name; the name's id, made on first use from 101
    // upwards; 0 when no id can be had.
    // The recent-name check is inline: every send and every wait interns
    // its names, nearly always from a text seen just before.
    uint16_t InternName(const char* name)
    {
        if (name == nullptr || *name == '\0')
            return 1;
        const RecentName& recent = recentNames_[RecentSlot(name)];
        if (recent.text == name) {
            // Names are short: compared here rather than by a library call.
            const char* known = idNames_[recent.id - kFirstNameId].c_str();
            const char* at = name;
            while (*at == *known && *at != '\0') {
                ++at;
                ++known;
            }
            if (*at == *known)
                return recent.id;
        }
        return InternNameSlow(name);
    }
    // The text of an id; empty for one never interned.
    const Zel::String& NameOf(uint16_t id) const;

    // A detached node gets the next process-wide id and joins the router.
    bool AddNode(GSNode* node);
    bool RemoveNode(GSNode* node);
    // Null for id 0, a null name or a node not attached here.
    // The recent-node check is inline: every directed message finds its
    // receiver, and its message object the sender and receiver again.
    GSNode* FindNode(int32_t id) const
    {
        const RecentNode& recent = recentNodes_[RecentNodeSlot(id)];
        if (recent.id == id && id != 0)
            return recent.node;
        return FindNodeSlow(id);
    }
    GSNode* FindNodeByName(const char* name) const;
    uint32_t NodeCount() const { return nodes_.Count(); }

    // Detaches every node (deleting those whose deletion was requested),
    // forgets every name and empties the scheduled set.
    void Done();

    // Subscriptions of nodes to a major id (counted: a node subscribed twice
    // needs two unsubscribes). False for a detached node, or an unsubscribe
    // without subscription.
    // Inline: a waiting thread subscribes and withdraws on every wait.
    bool Subscribe(GSNode* node, uint16_t major)
    {
        if (node == nullptr || node->router_ != this)
            return false;
        ++*CountOf(node, major, true);
        return true;
    }
    bool Unsubscribe(GSNode* node, uint16_t major)
    {
        int32_t* count = CountOf(node, major, false);
        if (count == nullptr || *count < 1)
            return false;
        // The entry stays at 0 until the node leaves: a waiting thread
        // subscribes and withdraws on every wait, and would otherwise make
        // and free a tree node for each message it takes.
        --*count;
        return true;
    }
    // How often the node subscribed to the major (0: not subscribed).
    int32_t SubscriptionCount(const GSNode* node, uint16_t major) const;

    // A 16-byte message from the current frame memory; it lives until the
    // step after the one that delivers what was posted with it.
    GSMessage* NewFrameMessage();
    // A frame message filled in: the names interned, the delay masked to 30
    // bits. `source` is the sending node's id, 0 for none. Null when no
    // memory or no message id is left (the latter is logged).
    GSMessage* MakeMessage(int32_t source, const char* major, const char* minor, int32_t destination, uint32_t delay);
    // Copies for queues of threads and the delay queue; null when none can
    // be had.
    GSMessage* AllocMessage();
    void FreeMessage(GSMessage* message);

    // Delivers at once: to the destination, or broadcast to every
    // subscriber (majors of 100 and up) or every node (system majors).
    void DeliverMessage(const GSMessage& message);
    // A message with a delay goes, copied, into the delay queue due at
    // clock + delay; one without into the ring of posted messages, by
    // pointer. False when no memory can be had.
    bool QueueMessage(GSMessage* message);
    // Removes the delayed messages to the node of that major and minor
    // ("" matches any minor) and logs how many went.
    void ClearQueuedMessages(GSNode* node, const char* major, const char* minor);
    uint32_t DelayedCount() const { return delayCount_; }
    uint32_t PostedCount() const { return static_cast<uint32_t>(posted_.size()); }
    uint32_t Clock() const { return clock_; }

    // Our periodic step: advance the clock by dt seconds (in milliseconds),
    // swap the frame memories, deliver the delayed messages that are due and
    // the messages posted before this step, then process each scheduled node
    // that is still attached.
    void Step(float dt);

    // Diagnostics through the script log.
    void PrintInfo() const;
    void DumpAllThreadStacks() const;
    void TraceMessage(const GSMessage& message) const;
    // Appends "router message from ..." and a newline to `text`.
    void DescribeMessage(const GSMessage& message, std::string* text) const;
    // Messages of exactly these ids dump thread stacks instead of arriving.
    void SetStackDumpIds(uint16_t major, uint16_t minor)
    {
        dumpMajor_ = major;
        dumpMinor_ = minor;
    }
    // The process-wide trace switch (off unless a test turns it on).
    static void SetTrace(bool on);

    // A node with pending work, for the next step (which takes its nodes in
    // address order).
    void Schedule(GSNode* node) { scheduled_.push_back(node); }

    // A router the foreign look-up of other contexts skips.
    bool NotSearchable() const { return notSearchable_; }
    void SetNotSearchable(bool value) { notSearchable_ = value; }

private:
    // Interned names get ids from here up.
    static constexpr uint16_t kFirstNameId = 101;
    static uint32_t RecentSlot(const char* name) { return (reinterpret_cast<uintptr_t>(name) >> 3) % kRecentNames; }
    uint16_t InternNameSlow(const char* name);
    GSNode* FindNodeSlow(int32_t id) const;
    void ForgetRecentNode(int32_t id);

    Utils::StringHashTable messageNames_;
    // The text of id 101 + i at i.
    std::vector<Zel::String> idNames_;
    // Recently interned names by the address of their text; an entry counts
    // only while the text there still equals its id's name.
    struct RecentName {
        const char* text = nullptr;
        uint16_t id = 0;
    };
    static constexpr uint32_t kRecentNames = 16;
    RecentName recentNames_[kRecentNames];
    uint16_t idCounter_ = 100;
    Utils::StringHashTable nodeNames_;
    Utils::IntHashTable nodeIds_;
    // Nodes found lately by id; an entry goes when its node leaves (ids are
    // never reused, so a node that joins cannot be shadowed by one).
    struct RecentNode {
        int32_t id = 0;
        GSNode* node = nullptr;
    };
    static constexpr uint32_t kRecentNodes = 8;
    mutable RecentNode recentNodes_[kRecentNodes];
    static uint32_t RecentNodeSlot(int32_t id) { return static_cast<uint32_t>(id) % kRecentNodes; }
    Utils::DoubleLinkList nodes_;
    // The nodes scheduled since the last step, in the order they came; a
    // node may be in twice (processed outside a step, it forgets that it is
    // scheduled). A step sorts them: most steps have few, and a tree of
    // them cost a node insert and erase per node and step.
    std::vector<GSNode*> scheduled_;
    // The list a step works through, kept between steps for its capacity.
    std::vector<std::pair<GSNode*, int32_t>> dueSpare_;
    bool notSearchable_ = false;

    // Moves the last entry of the delay queue into slot i and restores the
    // heap order.
    void RemoveDelayed(uint32_t i);
    void SiftDown(uint32_t i);
    void DeliverTo(GSNode* node, const GSMessage& message) const;
    std::string Describe(const GSMessage& message) const;

    uint16_t dumpMajor_ = 0;
    uint16_t dumpMinor_ = 0;
    // Major id to node to how often it subscribed; nodes in address order.
    std::map<uint16_t, std::map<GSNode*, int32_t>> subscriptions_;
    // The node's count for the major; made (at 0) when `make`, else null
    // when it has none. An attached node keeps the counts found lately by
    // major (see GSNode): a waiting thread subscribes and withdraws on every
    // wait, and each directed message checks its receiver.
    int32_t* CountOf(const GSNode* node, uint16_t major, bool make) const
    {
        if (node != nullptr && node->router_ == this) {
            const GSNode::RecentCount& recent = node->recentCounts_[major % GSNode::kRecentCounts];
            if (recent.major == major && recent.count != nullptr)
                return recent.count;
        }
        return CountOfSlow(node, major, make);
    }
    int32_t* CountOfSlow(const GSNode* node, uint16_t major, bool make) const;
    void ForgetRecentCounts(const GSNode* node);
    Utils::FrameMemory frameMessages_[2];
    int currentFrame_ = 0;
    std::deque<const GSMessage*> posted_;
    // 1-based min-heap on the low 30 bits of the key; slot 0 stays null.
    std::vector<GSMessage*> delayed_{nullptr};
    uint32_t delayCount_ = 0;
    Utils::BlockMemory messageMemory_;
    uint32_t clock_ = 0;
};

}  // namespace GSRuntime
