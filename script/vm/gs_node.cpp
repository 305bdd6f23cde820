// GSNode: delete requests, scheduling and leaving the router.
#include "script/vm/gs_node.h"

#include "script/vm/gs_router.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

GSNode::~GSNode()
{
    flags_ &= ~kNodeDeleteRequested;
    // Leaving the router drops the node's name, subscriptions, cached lookups, id entry and place
    // in the scheduled set, so the router no longer reaches the freed node.
    if (router_ != nullptr)
        router_->RemoveNode(this);
}

Zel::PString GSNode::GetName() const
{
    return Zel::PString("");
}

bool GSNode::ReceiveMessage(const GSMessage& message)
{
    if (message.major != kMessageDeleteRequest)
        return false;
    flags_ |= kNodeDeleteRequested;
    return true;
}

void GSNode::Process(float dt)
{
    // A zero or negative step leaves the node marked, so a later Schedule call does not queue it
    // again.
    if (dt > 0.0f)
        scheduled_ = false;
}

void GSNode::Schedule()
{
    // A detached node has no router to process it later, so a requested deletion happens at once;
    // the node must not be touched after delete this.
    if (router_ == nullptr && HasFlag(kNodeDeleteRequested)) {
        delete this;
        return;
    }
    if (scheduled_)
        return;
    scheduled_ = true;
    // A detached node keeps only the mark; AddNode queues it when it joins a router.
    if (router_ != nullptr)
        router_->Schedule(this);
}

void GSNode::RequestDelete()
{
    flags_ |= kNodeDeleteRequested;
    // On a detached node this may delete the node, so nothing may use it afterwards.
    Schedule();
}

bool GSNode::Subscribe(uint16_t major)
{
    return router_ != nullptr && router_->Subscribe(this, major);
}

bool GSNode::Unsubscribe(uint16_t major)
{
    return router_ != nullptr && router_->Unsubscribe(this, major);
}

GSMessage* GSNode::RequestMessage(const char* major, const char* minor, int32_t destination, uint32_t delay)
{
    if (router_ == nullptr) {
        GSLog("GSNode::RequestMessage> source is not attached to router");
        return nullptr;
    }
    return router_->MakeMessage(id_, major, minor, destination, delay);
}

}  // namespace GSRuntime
