// GSRouter: message-type ids, the node tables and the end of a router.
#include "script/vm/gs_router.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/vm/gs_heap.h"
#include "script/vm/gs_node.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

namespace {

constexpr uint32_t kTableBuckets = 251;

// Node ids are unique across routers and never reused.
std::atomic<int32_t> g_nextNodeId{1};

const Zel::String& EmptyName()
{
    static const Zel::String empty;
    return empty;
}

}  // namespace

GSRouter::GSRouter()
{
    messageNames_.Make(kTableBuckets);
    nodeNames_.Make(kTableBuckets);
    nodeIds_.Make(kTableBuckets);
    messageMemory_.Init(64, 16, 256);
}

GSRouter::~GSRouter()
{
    Done();
}

uint16_t GSRouter::InternNameSlow(const char* name)
{
    // Waits and sends name the same few types over and over, mostly from the
    // same texts (a library's pool, a reused string): the next time this
    // text comes, the inline check finds it.
    RecentName& recent = recentNames_[RecentSlot(name)];
    Utils::KeyedIterator it;
    if (messageNames_.Find(name, &it)) {
        const uint16_t id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(it.Node()->value));
        recent = RecentName{name, id};
        return id;
    }
    // Ids are 16 bits: past the last one no further name is taken.
    if (idCounter_ == 0xFFFF)
        return 0;
    const uint16_t id = static_cast<uint16_t>(idCounter_ + 1);
    if (!messageNames_.Insert(name, reinterpret_cast<void*>(uintptr_t(id))))
        return 0;
    idCounter_ = id;
    idNames_.emplace_back(name);
    recent = RecentName{name, id};
    return id;
}

const Zel::String& GSRouter::NameOf(uint16_t id) const
{
    return id >= kFirstNameId && size_t(id - kFirstNameId) < idNames_.size() ? idNames_[id - kFirstNameId]
                                                                             : EmptyName();
}

bool GSRouter::AddNode(GSNode* node)
{
    if (node == nullptr || node->id_ != -1 || node->router_ != nullptr)
        return false;
    const int32_t id = g_nextNodeId.fetch_add(1);
    const Zel::PString name = node->GetName();
    if (!name.IsEmpty()) {
        node->nameCopy_ = strdup(name.c_str());
        if (node->nameCopy_ != nullptr && !nodeNames_.Insert(node->nameCopy_, reinterpret_cast<void*>(intptr_t(id)))) {
            std::free(node->nameCopy_);
            node->nameCopy_ = nullptr;
        }
    }
    if (!nodeIds_.Insert(static_cast<uint32_t>(id), node)) {
        Utils::KeyedIterator it;
        if (node->nameCopy_ != nullptr && nodeNames_.Find(node->nameCopy_, &it))
            nodeNames_.Erase(&it, nullptr);
        std::free(node->nameCopy_);
        node->nameCopy_ = nullptr;
        return false;
    }
    nodes_.PushFront(node);
    node->id_ = id;
    node->router_ = this;
    if (node->scheduled_)
        scheduled_.push_back(node);
    return true;
}

bool GSRouter::RemoveNode(GSNode* node)
{
    if (node == nullptr || node->router_ != this)
        return false;
    Utils::KeyedIterator it;
    if (node->nameCopy_ != nullptr && nodeNames_.Find(node->nameCopy_, &it) &&
        reinterpret_cast<intptr_t>(it.Node()->value) == node->id_) {
        nodeNames_.Erase(&it, nullptr);
    }
    std::free(node->nameCopy_);
    node->nameCopy_ = nullptr;
    for (auto& [major, nodes] : subscriptions_)
        nodes.erase(node);
    ForgetRecentCounts(node);
    ForgetRecentNode(node->id_);
    if (nodeIds_.Find(static_cast<uint32_t>(node->id_), &it))
        nodeIds_.Erase(&it, nullptr);
    nodes_.Unlink(node);
    node->id_ = -1;
    node->router_ = nullptr;
    std::erase(scheduled_, node);
    return true;
}

GSNode* GSRouter::FindNodeSlow(int32_t id) const
{
    if (id == 0)
        return nullptr;
    GSNode* node = static_cast<GSNode*>(nodeIds_.FindValue(static_cast<uint32_t>(id)));
    if (node != nullptr)
        recentNodes_[RecentNodeSlot(id)] = RecentNode{id, node};
    return node;
}

void GSRouter::ForgetRecentNode(int32_t id)
{
    RecentNode& recent = recentNodes_[RecentNodeSlot(id)];
    if (recent.id == id)
        recent = RecentNode{};
}

GSNode* GSRouter::FindNodeByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    Utils::KeyedIterator it;
    if (!nodeNames_.Find(name, &it))
        return nullptr;
    return FindNode(static_cast<int32_t>(reinterpret_cast<intptr_t>(it.Node()->value)));
}

void GSRouter::Done()
{
    if (nodes_.Count() > 0)
        GSLog("GSRouter::Done(), %d outstanding node(s)", static_cast<int>(nodes_.Count()));
    subscriptions_.clear();
    messageNames_.Make(kTableBuckets);
    idNames_.clear();
    for (RecentName& recent : recentNames_)
        recent = RecentName{};
    idCounter_ = 100;
    nodeNames_.Make(kTableBuckets);
    nodeIds_.Make(kTableBuckets);
    for (RecentNode& recent : recentNodes_)
        recent = RecentNode{};
    std::vector<GSNode*> detached;
    while (Utils::IDoubleLinkListNode* first = nodes_.First()) {
        GSNode* node = static_cast<GSNode*>(first);
        ForgetRecentCounts(node);
        nodes_.Unlink(node);
        node->id_ = -1;
        node->router_ = nullptr;
        std::free(node->nameCopy_);
        node->nameCopy_ = nullptr;
        detached.push_back(node);
    }
    // Detached and possibly deleted nodes must not be reached through the
    // scheduled set afterwards.
    scheduled_.clear();
    // Chosen before any goes: deleting a game object releases what its
    // threads held, which may delete other detached game objects.
    std::vector<GSNode*> doomed;
    for (GSNode* node : detached) {
        if (node->HasFlag(GSNode::kNodeDeleteRequested))
            doomed.push_back(node);
    }
    for (GSNode* node : doomed)
        delete node;
    // Copies held by thread queues come from this memory too: the threads
    // of nodes detached here no longer return them.
    GSHeap::Context().Uncharge(size_t(messageMemory_.LiveCount()) * sizeof(GSMessage));
    messageMemory_.MarkAllFree();
    delayed_.assign(1, nullptr);
    delayCount_ = 0;
    posted_.clear();
    dumpMajor_ = 0;
    dumpMinor_ = 0;
}

GSMessage* GSRouter::MakeMessage(int32_t source, const char* major, const char* minor, int32_t destination,
                                 uint32_t delay)
{
    GSMessage* message = NewFrameMessage();
    if (message == nullptr)
        return nullptr;
    const uint16_t minorId = InternName(minor);
    const uint16_t majorId = InternName(major);
    // Past the last 16-bit id a name has none: such a message could only
    // reach the wrong listeners.
    if (minorId == 0 || majorId == 0) {
        GSLog("GSRouter::MakeMessage> no message id left for %s, %s", major != nullptr ? major : "",
              minor != nullptr ? minor : "");
        return nullptr;
    }
    message->major = majorId;
    message->minor = minorId;
    message->source = source;
    message->destination = destination;
    message->key = (delay & 0x3FFFFFFF) | 0x80000000u;
    return message;
}

}  // namespace GSRuntime
