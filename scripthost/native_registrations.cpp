// The natives every native class registers: the signatures scripts link against, in registration order.
#include <cstddef>
#include <iterator>

#include "script/vm/gs_machine.h"
#include "scripthost/native_class_bodies.h"
#include "scripthost/native_library_setup.h"
#include "foundation/base/logging.h"
#include "scripthost/native_signature_names.h"
#include "scripthost/online_access_stores.h"
#include "zel/pstring.h"

namespace {

// Each signature list ends with nullptr. RegisterNativeClasses walks each one to that terminator,
// so a list without it would be read past its end.
constexpr const char* KUIDNatives[] = {
    "$string@KUID::GetName()",       "$string@KUID::GetHTMLString()", "$string@KUID::GetLogString()",
    "$string@KUID::GetBaseString()", "$KUID@KUID::GetBaseKUID()",     nullptr,
};

// Overloads such as the two GetNamedTagAsInt entries are separate signatures, and each needs its
// own bound body.
constexpr const char* SoupNatives[] = {
    "$int@Soup::CountTags()",
    "$string@Soup::GetNamedTag(string)",
    "$Soup@Soup::GetNamedSoup(string)",
    "$string@Soup::GetIndexedTagName(int)",
    "$int@Soup::GetIndexForNamedTag(string)",
    "$KUID@Soup::GetNamedTagAsKUID(string)",
    "$int@Soup::GetNamedTagAsInt(string)",
    "$int@Soup::GetNamedTagAsInt(string,int)",
    "$float@Soup::GetNamedTagAsFloat(string)",
    "$float@Soup::GetNamedTagAsFloat(string,float)",
    "$void@Soup::SetNamedTag(string,string)",
    "$void@Soup::SetNamedTag(string,float)",
    "$void@Soup::SetNamedTag(string,int)",
    "$void@Soup::SetNamedTag(string,KUID)",
    "$void@Soup::SetNamedSoup(string,Soup)",
    "$void@Soup::RemoveNamedTag(string)",
    "$void@Soup::Copy(Soup)",
    "$void@Soup::Clear()",
    "$bool@Soup::IsLocked()",
    "$void@Soup::AddUniqueNamedSoup(Soup)",
    "$void@Soup::Log()",
    nullptr,
};

// Construct belongs to HTMLBufferStatic, not HTMLBuffer. The body check looks it up under the
// class named in the signature itself, not under the row's name.
constexpr const char* HTMLBufferNatives[] = {
    "$void@HTMLBuffer::Clear()",
    "$bool@HTMLBuffer::IsEmpty()",
    "$string@HTMLBuffer::AsString()",
    "$void@HTMLBuffer::Print(string)",
    "$void@HTMLBuffer::Escape(string)",
    "$HTMLBuffer@HTMLBufferStatic::Construct()",
    nullptr,
};

constexpr const char* KUIDListNatives[] = {
    "$int@KUIDList::CountKUIDs()",   "$void@KUIDList::AddKUID(KUID)",       "$void@KUIDList::RemoveKUID(KUID)",
    "$bool@KUIDList::HasKUID(KUID)", "$KUID@KUIDList::GetIndexedKUID(int)", "$void@KUIDList::Copy(KUIDList)",
    "$void@KUIDList::Clear()",       "$bool@KUIDList::IsLocked()",          nullptr,
};

constexpr const char* StringTableNatives[] = {
    "$string@StringTable::GetLanguage()",
    "$void@StringTable::ClearParams()",
    "$void@StringTable::SetParam(int,string)",
    "$string@StringTable::GetString(string)",
    nullptr,
};

constexpr const char* AssetNatives[] = {
    "$KUID@Asset::GetKUID()",
    "$string@Asset::GetLocalisedName()",
    "$string@Asset::GetLocalisedDescription()",
    "$string@Asset::GetCreatorName()",
    "$KUID@Asset::LookupKUIDTable(string)",
    "$Asset@Asset::FindAsset(string)",
    "$StringTable@Asset::GetStringTable()",
    "$Soup@Asset::GetConfigSoup()",
    "$KUIDList@Asset::GetDependencyList()",
    "$bool@Asset::SupportsKorvelBuildVersion(float)",
    "$Image@Asset::LoadImage(string)",
    "$bool@Asset::IsLocallyModified()",
    "$string@Asset::GetInfoURL()",
    "$bool@Asset::GetIsFavorite()",
    "$void@Asset::SetIsFavorite(bool)",
    "$Asset@Asset::GetParent()",
    "$string@Asset::GetCategoryEra()",
    "$string@Asset::GetCategoryRegion()",
    nullptr,
};

// These are the two signatures RegisterLinkedListNatives binds, given in the same text.
constexpr const char* LinkedListNatives[] = {
    "$void@LinkedList::AddInternal(LinkedData[],LinkedData,bool)",
    "$void@LinkedList::SortInternal(LinkedData[])",
    nullptr,
};

// CreateGroup and OpenGroup are listed here, but RegisterOnlineGroupNatives binds them. They
// therefore get bodies only once the later OnlineGroup row has run, which is why the check waits
// for every row.
constexpr const char* OnlineAccessNatives[] = {
    "$void@OnlineAccess::Connect()",
    "$int@OnlineAccess::GetStatus()",
    "$void@OnlineAccess::Disconnect()",
    "$string@OnlineAccess::GetUsername()",
    "$int@OnlineAccess::GetLocalData(string,Soup)",
    "$int@OnlineAccess::SetLocalData(string,Soup)",
    "$int@OnlineAccess::GetProfileData(string,Soup)",
    "$int@OnlineAccess::SetProfileData(string,Soup)",
    "$int@OnlineAccess::PostMessage(string,Soup)",
    "$int@OnlineAccess::CollectMessage(string,Soup)",
    "$OnlineGroup@OnlineAccess::CreateGroup(int)",
    "$OnlineGroup@OnlineAccess::OpenGroup(string,int)",
    "$int@OnlineAccess::PostOfflineMessage(Soup)",
    "$int@OnlineAccess::CollectOfflineMessage(Soup)",
    nullptr,
};

// These fourteen signatures match the rows RegisterOnlineGroupNatives binds.
constexpr const char* OnlineGroupNatives[] = {
    "$void@OnlineGroup::Connect()",
    "$int@OnlineGroup::GetStatus()",
    "$void@OnlineGroup::Disconnect()",
    "$string@OnlineGroup::GetOnlineGroupCookie()",
    "$void@OnlineGroup::AddUser(string)",
    "$void@OnlineGroup::RemoveUser(string)",
    "$int@OnlineGroup::CountUsers()",
    "$string@OnlineGroup::GetIndexedUser(int)",
    "$int@OnlineGroup::FindUser(string)",
    "$int@OnlineGroup::GetUserStatus(int)",
    "$int@OnlineGroup::PostMessage(Soup)",
    "$int@OnlineGroup::CollectMessage(string,Soup)",
    "$void@OnlineGroup::SetModeFlags(int,int)",
    "$void@OnlineGroup::SetUserModeFlags(string,int,int)",
    nullptr,
};

// GetOnlineAccess is listed here, but RegisterLibraryNatives leaves it out, so its body must come
// from another registrar before the check.
constexpr const char* LibraryNatives[] = {
    "$OnlineAccess@Library::GetOnlineAccess()",
    "$string@Library::LibraryCallNative(string,string[],GSObject[])",
    "$SecurityToken@Library::IssueSecurityToken(KUID,string[])",
    "$SecurityToken@Library::IssueSecurityToken(SecurityToken,KUID,string[])",
    "$SecurityToken@Library::MergeSecurityTokens(SecurityToken[])",
    "$bool@Library::Validate(SecurityToken,Library,string)",
    "$bool@Library::Validate(SecurityToken,KUID,string)",
    "$void@Library::AddSystemMenuIcon(Asset,string,string)",
    "$void@Library::BlinkSystemMenuIcon(int)",
    "$void@Library::RemoveSystemMenuIcon()",
    "$void@Library::ShowSystemMenuIconMenu(Menu)",
    nullptr,
};

// The Image registrar may also bind ConstructorsBase::NewImage and Asset::LoadImage, which are
// listed in other rows.
constexpr const char* ImageNatives[] = {
    "$void@Image::Clear(int,int)",
    "$void@Image::Resize(int,int,bool)",
    "$int@Image::GetWidth()",
    "$int@Image::GetHeight()",
    "$void@Image::SetLineColor(float,float,float,float)",
    "$void@Image::SetFillColor(float,float,float,float)",
    "$void@Image::DrawPoint(int,int)",
    "$void@Image::DrawRect(int,int,int,int)",
    "$void@Image::DrawLine(int,int,int,int)",
    "$void@Image::DrawCircle(int,int,int)",
    "$void@Image::DrawTriangle(int,int,int,int,int,int)",
    "$void@Image::DrawImage(int,int,Image)",
    "$void@Image::DrawImage(int,int,int,int,Image)",
    "$void@Image::DrawImage(int,int,int,int,Image,int,int,int,int)",
    "$void@Image::SetTextFont(string,int)",
    "$int@Image::MeasureTextWidth(string)",
    "$void@Image::DrawText(int,int,string)",
    "$Soup@Image::ExportImage()",
    "$void@Image::ImportImage(Soup)",
    nullptr,
};

constexpr const char* KorvelScriptBaseNatives[] = {
    "$float@KorvelScriptBase::GetSeconds()",
    "$Library@KorvelScriptBase::GetLibrary(KUID)",
    "$Asset@KorvelScriptBase::FindAsset(KUID)",
    "$Asset[]@KorvelScriptBase::GetAssetList(string)",
    "$Asset[]@KorvelScriptBase::GetAssetList(string,string)",
    "$KUID[]@KorvelScriptBase::SearchAssets(string,bool)",
    "$Asset[]@KorvelScriptBase::FindUpdatedAssets()",
    "$Soup@KorvelScriptBase::KorvelSystemCall(string,Soup)",
    "$bool@KorvelScriptBase::OpenURL(string)",
    "$void@KorvelScriptBase::Log(string)",
    nullptr,
};

// A row may list a single signature, still ended by nullptr.
constexpr const char* SecurityTokenNatives[] = {
    "$bool@SecurityToken::IsOwnerLocallyModified()",
    nullptr,
};

constexpr const char* ConstructorsBaseNatives[] = {
    "$Soup@ConstructorsBase::NewSoup()",
    "$KUIDList@ConstructorsBase::NewKUIDList()",
    "$Image@ConstructorsBase::NewImage()",
    nullptr,
};

// The order the set-up registers them in; each row's registrar binds the
// bodies of its signatures.
struct RegistrationRow {
    // The registration pairs the class name with its signature list, which
    // NativeClassRegistrations hands out.
    NativeClassRegistration registration;
    // May be null, in which case the row is only listed and no registrar runs for it.
    void (*registerBodies)();
};

// Registrars run in this order, and Registrations repeats the same order.
constexpr RegistrationRow Rows[] = {
    {{"KUID", KUIDNatives}, RegisterKUIDNatives},
    {{"Soup", SoupNatives}, RegisterSoupNatives},
    {{"HTMLBuffer", HTMLBufferNatives}, RegisterHTMLBufferNatives},
    {{"KUIDList", KUIDListNatives}, RegisterKUIDListNatives},
    {{"StringTable", StringTableNatives}, RegisterStringTableNatives},
    {{"Asset", AssetNatives}, RegisterAssetNatives},
    {{"LinkedList", LinkedListNatives}, RegisterLinkedListNatives},
    {{"OnlineAccess", OnlineAccessNatives}, RegisterOnlineAccessNatives},
    {{"OnlineGroup", OnlineGroupNatives}, RegisterOnlineGroupNatives},
    {{"Library", LibraryNatives}, RegisterLibraryNatives},
    {{"Image", ImageNatives}, RegisterImageNatives},
    {{"KorvelScriptBase", KorvelScriptBaseNatives}, RegisterKorvelScriptBaseNatives},
    {{"SecurityToken", SecurityTokenNatives}, RegisterSecurityTokenNatives},
    {{"ConstructorsBase", ConstructorsBaseNatives}, RegisterConstructorsNatives},
};

// The registration half of each row, in row order, for callers of NativeClassRegistrations. The
// static_assert catches a count mismatch with Rows, but not a wrong index.
constexpr NativeClassRegistration Registrations[] = {
    Rows[0].registration,  Rows[1].registration,  Rows[2].registration,  Rows[3].registration,  Rows[4].registration,
    Rows[5].registration,  Rows[6].registration,  Rows[7].registration,  Rows[8].registration,  Rows[9].registration,
    Rows[10].registration, Rows[11].registration, Rows[12].registration, Rows[13].registration,
};
static_assert(std::size(Registrations) == std::size(Rows));

}  // namespace

// The array is static, so the pointer stays valid. The count is written through the pointer given,
// which must not be null.
const NativeClassRegistration* NativeClassRegistrations(std::size_t* count)
{
    *count = std::size(Registrations);
    return Registrations;
}

// Every registrar runs before any check, because a registrar may bind another row's signatures.
// For example, "$Image@Asset::LoadImage(string)" in the Asset row is bound by the Image registrar,
// which runs five rows later.
void RegisterNativeClasses()
{
    GSMachine* machine = GSMachine::Get();
    for (const RegistrationRow& row : Rows) {
        if (row.registerBodies != nullptr)
            row.registerBodies();
    }
    // Every signature has a body (a registrar may bind natives of another
    // row: the Image class's constructor and Asset.LoadImage). One that
    // lost its body would leave scripts unlinked: say which.
    for (const RegistrationRow& row : Rows) {
        // The class for the lookup is taken from the signature text, not from the row. A missing
        // body is only logged and does not stop the remaining checks.
        for (const char* const* signature = row.registration.signatures; *signature != nullptr; ++signature) {
            if (machine->FindNativeFunction(Zel::PString(NativeClassOfSignature(*signature).c_str()),
                                            Zel::PString(*signature)) == nullptr)
                LogMessage("RegisterNativeClasses> %s has no body", *signature);
        }
    }
    // The OnlineAccess stores are registered last, after every native has been bound and checked.
    RegisterOnlineAccessStores();
}
