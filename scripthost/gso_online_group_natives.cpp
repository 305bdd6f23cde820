// The natives of OnlineGroup, and OnlineAccess's CreateGroup and OpenGroup that make groups.
#include "script/vm/gs_stack.h"
#include "script/vm/gs_string.h"
#include "script/vm/native_function.h"
#include "scripthost/gso_online_access.h"
#include "scripthost/gso_online_group.h"
#include "scripthost/gso_soup.h"
#include "scripthost/native_class_bodies.h"
#include "scripthost/native_objects.h"
#include "scripthost/native_string_params.h"

// A group is made only through its owner: these two natives belong to
// OnlineAccess's class but to this file's subject.
bool GSOOnlineAccess::NativeCreateGroup(GSRuntime::GSStack& stack)
{
    // An empty cookie makes Create's Connect send a create request. The script's int parameter 1
    // is the mode passed to the service.
    PushMadeObject(stack, GSOOnlineGroup::Create(this, Zel::PString(), stack.CurrentFrame()->GetIntParam(1)),
                   GSOOnlineGroup::ScriptClass());
    return true;
}

bool GSOOnlineAccess::NativeOpenGroup(GSRuntime::GSStack& stack)
{
    Zel::PString cookie;
    // When the cookie parameter cannot be read, nothing is created or pushed.
    if (!GetNativePStringParam(stack, 1, false, cookie))
        return true;
    // The script's int parameter 2 is the mode, given with the cookie in the open request.
    PushMadeObject(stack, GSOOnlineGroup::Create(this, cookie, stack.CurrentFrame()->GetIntParam(2)),
                   GSOOnlineGroup::ScriptClass());
    return true;
}

bool GSOOnlineGroup::NativeConnect(GSRuntime::GSStack& /*stack*/)
{
    // Does nothing unless the group is Idle with an owner, as after Disconnect.
    Connect();
    return true;
}

bool GSOOnlineGroup::NativeGetStatus(GSRuntime::GSStack& stack)
{
    stack.PushInt(status_);
    return true;
}

bool GSOOnlineGroup::NativeDisconnect(GSRuntime::GSStack& /*stack*/)
{
    // An ownerless (closed) group sends nothing and keeps its status.
    if (owner_ == nullptr)
        return true;
    // The leave request uses the current cookie. Only the status goes back to Idle (posting
    // StatusChange), while the owner, the endpoint registration and the user list stay, so a later
    // Connect can reopen the same group.
    GSOOnlineAccess::Endpoint().SendLeaveGroup(cookie_);
    SetStatus(Idle);
    return true;
}

bool GSOOnlineGroup::NativeGetOnlineGroupCookie(GSRuntime::GSStack& stack)
{
    // Outside Joined the script gets an empty string, even when a cookie is stored, such as after
    // Disconnect.
    stack.PushNewString(status_ == Joined ? cookie_ : Zel::PString(), GetContext());
    return true;
}

bool GSOOnlineGroup::NativeAddUser(GSRuntime::GSStack& stack)
{
    Zel::PString name;
    // A name already in the list by exact match is neither added again nor sent. A closed group
    // also does nothing.
    if (!GetNativePStringParam(stack, 1, false, name) || owner_ == nullptr || FindUser(name) >= 0)
        return true;
    // The user is added locally at once with status 0 and no notice. A later user update from the
    // service that carries the name matches this entry, ignoring case.
    users_.push_back(User{name, 0});
    GSOOnlineAccess::Endpoint().SendGroupUserChange(cookie_, false, name);
    return true;
}

bool GSOOnlineGroup::NativeRemoveUser(GSRuntime::GSStack& stack)
{
    Zel::PString name;
    if (!GetNativePStringParam(stack, 1, false, name) || owner_ == nullptr)
        return true;
    // Lookup is by exact match, so a name differing only in case is not removed here.
    const int index = FindUser(name);
    if (index < 0)
        return true;
    users_.erase(users_.begin() + index);
    // The removal is sent after the local erase. The second argument true marks a removal, as
    // false marks an addition in AddUser.
    GSOOnlineAccess::Endpoint().SendGroupUserChange(cookie_, true, name);
    return true;
}

bool GSOOnlineGroup::NativeCountUsers(GSRuntime::GSStack& stack)
{
    stack.PushInt(static_cast<int32_t>(users_.size()));
    return true;
}

bool GSOOnlineGroup::NativeGetIndexedUser(GSRuntime::GSStack& stack)
{
    // An index out of range pushes an empty string.
    const User* user = UserAt(stack.CurrentFrame()->GetIntParam(1));
    stack.PushNewString(user != nullptr ? user->name : Zel::PString(), GetContext());
    return true;
}

bool GSOOnlineGroup::NativeFindUser(GSRuntime::GSStack& stack)
{
    Zel::PString name;
    // Nothing is pushed when the parameter cannot be read. A name not in the list pushes -1.
    if (GetNativePStringParam(stack, 1, true, name))
        stack.PushInt(FindUser(name));
    return true;
}

bool GSOOnlineGroup::NativeGetUserStatus(GSRuntime::GSStack& stack)
{
    const User* user = UserAt(stack.CurrentFrame()->GetIntParam(1));
    // An index out of range gives status 0.
    stack.PushInt(user != nullptr ? user->status : 0);
    return true;
}

bool GSOOnlineGroup::NativePostMessage(GSRuntime::GSStack& stack)
{
    // The budget test comes before the parameters are read, so an over-budget owner gets
    // OverBudget even for a bad soup argument.
    if (owner_ != nullptr && owner_->IsOverBudget()) {
        stack.PushInt(GSOOnlineAccess::OverBudget);
        return true;
    }
    GSOSoup* soup = nullptr;
    if (!GSRuntime::GetNativeObjectParam(stack.CurrentFrame(), 1, &soup))
        return true;
    if (owner_ == nullptr) {
        stack.PushInt(GSOOnlineAccess::NotConnected);
        return true;
    }
    // The service message carries the owner's assetId, the group's cookie and the script soup's
    // content.
    const std::int32_t result = GSOOnlineAccess::Endpoint().PostGroupMessage(owner_->assetId, cookie_, soup->Soup());
    // Every send counts against the owner's budget, whatever result the endpoint gives.
    owner_->CountPost();
    stack.PushInt(result);
    return true;
}

bool GSOOnlineGroup::NativeCollectMessage(GSRuntime::GSStack& stack)
{
    GSRuntime::GSString* text = nullptr;
    GSOSoup* soup = nullptr;
    if (!GSRuntime::GetNativeObjectParam(stack.CurrentFrame(), 1, &text) ||
        !GSRuntime::GetNativeObjectParam(stack.CurrentFrame(), 2, &soup)) {
        return true;
    }
    // A locked soup is a view of data owned elsewhere: a message must not land in it.
    if (soup->IsLocked()) {
        RaiseNativeError("OnlineGroup.CollectMessage> soup is locked");
        return true;
    }
    if (owner_ == nullptr) {
        stack.PushInt(GSOOnlineAccess::NotConnected);
        return true;
    }
    // With the endpoint not connected, the text is emptied and queued messages wait.
    if (GSOOnlineAccess::Endpoint().GetState() != OnlineConnected) {
        text->SetText({});
        stack.PushInt(GSOOnlineAccess::NotConnected);
        return true;
    }
    if (messages_.empty()) {
        text->SetText({});
        stack.PushInt(GSOOnlineAccess::NothingToCollect);
        return true;
    }
    // The text first: a text the script's memory cannot take leaves the
    // message queued for a later collect.
    text->SetText(messages_.front()->text.c_str());
    // The message leaves the queue only after the text was set, so the copy into the soup below
    // happens on a message already removed.
    std::unique_ptr<OnlineGroupMessage> message = std::move(messages_.front());
    messages_.pop_front();
    // The script soup's content is replaced by the message's soup.
    soup->Soup() = message->soup;
    stack.PushInt(GSOOnlineAccess::Done);
    return true;
}

bool GSOOnlineGroup::NativeSetModeFlags(GSRuntime::GSStack& stack)
{
    // Both int parameters go to the service as given. No local state changes, and a closed group
    // sends nothing.
    if (owner_ != nullptr)
        GSOOnlineAccess::Endpoint().SendSetModeFlags(cookie_, stack.CurrentFrame()->GetIntParam(1),
                                                     stack.CurrentFrame()->GetIntParam(2));
    return true;
}

bool GSOOnlineGroup::NativeSetUserModeFlags(GSRuntime::GSStack& stack)
{
    Zel::PString name;
    if (!GetNativePStringParam(stack, 1, false, name) || owner_ == nullptr)
        return true;
    // The script's string parameter 1 is the user. Int parameters 2 and 3 go to the service
    // unchanged.
    GSOOnlineAccess::Endpoint().SendSetUserModeFlags(cookie_, name, stack.CurrentFrame()->GetIntParam(2),
                                                     stack.CurrentFrame()->GetIntParam(3));
    return true;
}

void RegisterOnlineGroupNatives()
{
    // These signatures must match the OnlineGroup list of the registration table word for word.
    // RegisterNativeClasses reports any listed signature left without a body.
    static constexpr MemberNativeRow<GSOOnlineGroup> Rows[] = {
        {"$void@OnlineGroup::Connect()", &GSOOnlineGroup::NativeConnect},
        {"$int@OnlineGroup::GetStatus()", &GSOOnlineGroup::NativeGetStatus},
        {"$void@OnlineGroup::Disconnect()", &GSOOnlineGroup::NativeDisconnect},
        {"$string@OnlineGroup::GetOnlineGroupCookie()", &GSOOnlineGroup::NativeGetOnlineGroupCookie},
        {"$void@OnlineGroup::AddUser(string)", &GSOOnlineGroup::NativeAddUser},
        {"$void@OnlineGroup::RemoveUser(string)", &GSOOnlineGroup::NativeRemoveUser},
        {"$int@OnlineGroup::CountUsers()", &GSOOnlineGroup::NativeCountUsers},
        {"$string@OnlineGroup::GetIndexedUser(int)", &GSOOnlineGroup::NativeGetIndexedUser},
        {"$int@OnlineGroup::FindUser(string)", &GSOOnlineGroup::NativeFindUser},
        {"$int@OnlineGroup::GetUserStatus(int)", &GSOOnlineGroup::NativeGetUserStatus},
        {"$int@OnlineGroup::PostMessage(Soup)", &GSOOnlineGroup::NativePostMessage},
        {"$int@OnlineGroup::CollectMessage(string,Soup)", &GSOOnlineGroup::NativeCollectMessage},
        {"$void@OnlineGroup::SetModeFlags(int,int)", &GSOOnlineGroup::NativeSetModeFlags},
        {"$void@OnlineGroup::SetUserModeFlags(string,int,int)", &GSOOnlineGroup::NativeSetUserModeFlags},
    };
    RegisterMemberNatives("OnlineGroup", Rows);
    // The group makers are listed under the OnlineAccess row of the table, but their bodies are
    // bound here, by the OnlineGroup registrar.
    static constexpr MemberNativeRow<GSOOnlineAccess> Makers[] = {
        {"$OnlineGroup@OnlineAccess::CreateGroup(int)", &GSOOnlineAccess::NativeCreateGroup},
        {"$OnlineGroup@OnlineAccess::OpenGroup(string,int)", &GSOOnlineAccess::NativeOpenGroup},
    };
    RegisterMemberNatives("OnlineAccess", Makers);
}
