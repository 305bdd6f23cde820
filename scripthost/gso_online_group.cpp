// GSOOnlineGroup: the group's states, what the service tells it (joined, user updates, closed, messages) and its notices.
#include "scripthost/gso_online_group.h"

#include <algorithm>

#include "foundation/streams/t_stream.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_router.h"
#include "script/vm/script_instance.h"
#include "scripthost/gso_online_access.h"
#include "scripthost/native_library_setup.h"
#include "scripthost/native_objects.h"
#include "zel/ascii.h"

// With an owner, the constructor holds a reference on the owner's script instance and registers
// the group with the endpoint, so service events can reach it. OnClosed undoes both steps. Without
// an owner, neither step runs, and every native that needs an owner does nothing.
GSOOnlineGroup::GSOOnlineGroup(GSOOnlineAccess* owner, const Zel::PString& cookie, std::int32_t mode)
    : owner_(owner), cookie_(cookie), mode_(mode)
{
    if (owner_ != nullptr) {
        GSRuntime::GSScriptInstance::AddReference(owner_->GetScriptInstance());
        GSOOnlineAccess::Endpoint().AddGroup(this);
    }
}

// The destructor runs OnClosed first, so a group that still has an owner leaves the endpoint and
// drops its reference to the owner's script instance before its lists are cleared. A status other
// than Closed also posts a StatusChange notice here.
GSOOnlineGroup::~GSOOnlineGroup()
{
    OnClosed();
    messages_.clear();
    users_.clear();
}

GSRuntime::GSClass* GSOOnlineGroup::ScriptClass()
{
    return GetNativeScriptClass(NativeScriptClass::OnlineGroup);
}

// Returns null without an owner. Otherwise the group is made in the owner's context and added as a
// router node when that context has a router. It is then scheduled for processing and connected,
// so the open or create request goes out before the script gets the object.
GSOOnlineGroup* GSOOnlineGroup::Create(GSOOnlineAccess* owner, const Zel::PString& cookie, std::int32_t mode)
{
    if (owner == nullptr)
        return nullptr;
    GSRuntime::GSContext* context = owner->GetContext();
    GSOOnlineGroup* group = MakeNativeObject<GSOOnlineGroup>(ScriptClass(), context, owner, cookie, mode);
    if (group == nullptr)
        return nullptr;
    if (context != nullptr && context->Router() != nullptr)
        context->Router()->AddNode(group);
    group->Schedule();
    group->Connect();
    return group;
}

bool GSOOnlineGroup::AttachScriptInstance(GSRuntime::GSClass* cls, GSRuntime::GSContext* context)
{
    // Script resources from an earlier attachment are released before the base class attaches the
    // new instance.
    ReleaseScriptResources();
    return GSObject::AttachScriptInstance(cls, context);
}

// True only between a Connect that sent a create request (the cookie is empty) and the OnJoined
// that stores the cookie the service gives.
bool GSOOnlineGroup::IsAwaitingCreate()
{
    return status_ == Connecting && cookie_.IsEmpty();
}

// The cookie is stored before the status change, so a script that answers StatusChange by asking
// for the cookie already gets it. The user list that follows is a full one and replaces every
// known user.
void GSOOnlineGroup::OnJoined(const Zel::PString& cookie, TStream& rest)
{
    cookie_ = cookie;
    SetStatus(Joined);
    ApplyUserUpdate(rest, true);
}

void GSOOnlineGroup::OnUpdate(TStream& rest)
{
    ApplyUserUpdate(rest, false);
}

void GSOOnlineGroup::OnClosed()
{
    // SetStatus posts StatusChange only on a real change, so a second OnClosed posts nothing.
    SetStatus(Closed);
    if (owner_ == nullptr)
        return;
    GSOOnlineAccess::Endpoint().RemoveGroup(this);
    // owner_ is cleared before the release, so every later call sees an ownerless group and skips
    // the endpoint and the owner.
    GSOOnlineAccess* owner = owner_;
    owner_ = nullptr;
    GSRuntime::GSScriptInstance::Release(owner->GetScriptInstance());
}

void GSOOnlineGroup::OnClientRemoved(OnlineAccessClientBase* client)
{
    // Closes the group only when the removed client is this group's own owner. Other clients'
    // removals are ignored.
    if (owner_ != nullptr && client == static_cast<OnlineAccessClientBase*>(owner_))
        OnClosed();
}

bool GSOOnlineGroup::MatchesCookie(const Zel::PString& cookie)
{
    return cookie == cookie_;
}

void GSOOnlineGroup::OnMessage(std::unique_ptr<OnlineGroupMessage> message)
{
    // The flag is set per message, but Process posts only one ReceiveMessage per step, however
    // many messages are queued. The script drains the queue with CollectMessage.
    messagePending_ = true;
    messages_.push_back(std::move(message));
    // The notice goes out from the next processing step.
    Schedule();
}

void GSOOnlineGroup::Process(float dt)
{
    // Schedule runs again on every step, so the group keeps being processed and a pending message
    // notice is never stranded.
    GSGameObject::Process(dt);
    if (messagePending_) {
        messagePending_ = false;
        Post("OnlineGroup", "ReceiveMessage");
    }
    Schedule();
}

void GSOOnlineGroup::Connect()
{
    // Acts only from Idle with an owner. Create calls it once, and after a Disconnect the script
    // can call it again to rejoin with the same cookie.
    if (owner_ == nullptr || status_ != Idle)
        return;
    // No notice: the script asked for this change itself.
    status_ = Connecting;
    // A known cookie opens that group. An empty cookie asks the service to create one, whose
    // cookie then arrives in OnJoined.
    if (!cookie_.IsEmpty())
        GSOOnlineAccess::Endpoint().SendOpenGroup(cookie_, mode_);
    else
        GSOOnlineAccess::Endpoint().SendCreateGroup(mode_);
}

void GSOOnlineGroup::SetStatus(std::int32_t status)
{
    if (status == status_)
        return;
    status_ = status;
    Post("OnlineGroup", "StatusChange");
}

void GSOOnlineGroup::Post(const char* major, const char* minor)
{
    GSRuntime::GSRouter* router = RouterOf();
    if (router == nullptr)
        return;
    // The notice is dropped without a trace when the group has no router or no message can be had.
    if (GSRuntime::GSMessage* message = RequestMessage(major, minor, Id(), 0))
        router->QueueMessage(message);
}

// Stream layout: a uint16 count, then count entries of a PString name and a uint8 status. Each
// entry posts its own notice with the name as the minor part, and one UsersChange closes the
// update when anything changed. For example, a full update with ("Ann", 1) and ("bob",
// RemovedUser) on an empty list posts UserAdded "Ann", skips "bob" as unknown, then posts
// UsersChange.
void GSOOnlineGroup::ApplyUserUpdate(TStream& stream, bool full)
{
    bool changed = false;
    // Clearing a non-empty list counts as a change but posts no per-user removals.
    if (full && !users_.empty()) {
        users_.clear();
        changed = true;
    }
    // A failed read gives 0, so the loop does not run.
    const std::uint16_t count = stream.ReadUInt16(0);
    for (std::uint32_t entry = 0; entry < count && !stream.HasError(); ++entry) {
        const Zel::PString name = stream.ReadPString();
        const std::uint8_t status = stream.ReadUInt8(0);
        // The service's data is not trusted: an entry it could not give
        // whole ends the update, keeping what came before it.
        if (stream.HasError() || name.IsEmpty())
            break;
        // Matching here ignores ASCII case, while FindUser uses PString's ==.
        auto known = std::find_if(users_.begin(), users_.end(), [&](const User& user) {
            return Zel::AsciiEqualIgnoreCase(user.name.View(), name.View());
        });
        if (status == RemovedUser) {
            // Removing a user the group does not know is not a change.
            if (known == users_.end())
                continue;
            users_.erase(known);
            Post("OnlineGroup.UserRemoved", name.c_str());
        } else if (known == users_.end()) {
            users_.push_back(User{name, status});
            Post("OnlineGroup.UserAdded", name.c_str());
        } else if (known->status != status) {
            known->status = status;
            Post("OnlineGroup.UserStatus", name.c_str());
        } else {
            // The same status again posts nothing and leaves changed as it was.
            continue;
        }
        changed = true;
    }
    if (changed)
        Post("OnlineGroup", "UsersChange");
}

int GSOOnlineGroup::FindUser(const Zel::PString& name) const
{
    for (std::size_t index = 0; index < users_.size(); ++index) {
        if (users_[index].name == name)
            return static_cast<int>(index);
    }
    // -1 when no name matches. The natives push this value as it is.
    return -1;
}

const GSOOnlineGroup::User* GSOOnlineGroup::UserAt(std::int32_t index) const
{
    // A negative or too-large index gives null, which callers turn into an empty name or status 0.
    if (index < 0 || static_cast<std::size_t>(index) >= users_.size())
        return nullptr;
    return &users_[static_cast<std::size_t>(index)];
}
