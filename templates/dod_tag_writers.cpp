// Writing tags back by field type, with the checks each writer runs.
#include <cstdlib>

#include "soup/float_array.h"
#include "kuid/kuid.h"
#include "templates/dod_build_numbers.h"
#include "templates/dod_container.h"
#include "templates/dod_data_manager.h"
#include "templates/dod_error_handler.h"
#include "templates/dod_messages.h"
#include "templates/dod_tag.h"
#include "templates/dod_template_names.h"
#include "templates/dod_validator_tables.h"
#include "zel/ascii.h"
#include "zel/path.h"

namespace DODLib {

namespace {

// Copies the values into the soup's float array one by one, keeping their order.
FloatArray ToFloatArray(const std::vector<float>& values)
{
    FloatArray array;
    for (float value : values)
        array.Add(value);
    return array;
}

int32_t ReadDecimal(const Zel::PString& value)
{
    // strtol in base 10 reads only the leading digits: "12abc" is 12, and a word or an empty value
    // is 0. The long result is narrowed to int32_t.
    return int32_t(std::strtol(value.c_str(), nullptr, 10));
}

Zel::PString OwnerName(const Tag& tag)
{
    // A tag with no owner gets an empty owner name, so findings can still be formatted.
    return tag.owner ? tag.owner->GetName() : Zel::PString("");
}

void ReportAgainst(Tag& tag, const char* key, bool error)
{
    // The text names the tag and its owner. The flag chooses between error and warning.
    const Zel::PString text = FindingText(key, tag.name.c_str(), OwnerName(tag).c_str());
    if (error)
        ErrorHandler::Instance()->AddError(text, &tag);
    else
        ErrorHandler::Instance()->AddWarning(text, &tag);
}

// An empty choice, or the value its list refused.
void ReportEmptyChoice(Tag& tag, const char* emptyKey)
{
    // A non-empty refusedValue means the config held a value its list did not offer. The finding
    // then names that value instead of reporting an empty choice.
    if (tag.refusedValue.IsEmpty()) {
        ReportAgainst(tag, emptyKey, true);
        return;
    }
    ErrorHandler::Instance()->AddError(
        FindingText("$dod_container_notinlist", tag.name.c_str(), tag.refusedValue.c_str(), OwnerName(tag).c_str()),
        &tag);
}

// The extension rule of a file path: true when the name ends in one of the
// extensions (the dot included, case ignored).
bool HasExtension(std::string_view name, std::initializer_list<const char*> extensions)
{
    // Example: "a.LM.TXT" against "lm.txt" builds the suffix ".lm.txt" (7 chars) and compares it
    // with the last 7 chars, ignoring case, so it is true. The extension "txt" matches any name
    // ending in ".txt", ".lm.txt" included.
    for (const char* extension : extensions) {
        const std::string suffix = std::string(".") + extension;
        if (name.size() >= suffix.size() && Zel::AsciiEqualIgnoreCase(name.substr(name.size() - suffix.size()), suffix))
            return true;
    }
    return false;
}

}  // namespace

// Every writer runs its checks and then writes, so a tag is written even when its checks fail. The
// return value reports only the checks. Any field type not listed, FieldUntyped included, is
// written as a plain string with no validators.
bool Container::WriteTag(Tag& tag, SoupHandle& out)
{
    switch (tag.fieldType) {
    case FieldFloat:
        return WriteFloatTag(tag, out);
    case FieldString:
        return WriteStringTag(tag, out);
    case FieldInt:
        return WriteIntTag(tag, out);
    case FieldBool:
        return WriteBoolTag(tag, out);
    case FieldVector2:
        return WriteVector2Tag(tag, out);
    case FieldVector3:
        return WriteVector3Tag(tag, out);
    case FieldVector4:
        return WriteVector4Tag(tag, out);
    case FieldVector5:
        return WriteVector5Tag(tag, out);
    case FieldFloatList:
        return WriteFloatListTag(tag, out);
    case FieldCombobox:
        return WriteComboboxTag(tag, out);
    case FieldIntCombobox:
        return WriteIntComboboxTag(tag, out);
    case FieldListbox:
        return WriteListboxTag(tag, out);
    case FieldDoubleString:
        return WriteDoubleStringTag(tag, out);
    case FieldKUID:
        return WriteKUIDTag(tag, out);
    case FieldFilePath:
        return WriteFilePathTag(tag, out);
    case FieldFilePathEdit:
        return WriteFilePathEditTag(tag, out);
    case FieldStringKUID:
        return WriteStringKUIDTag(tag, out);
    case FieldKUIDBrowser:
        return WriteKUIDBrowserTag(tag, out);
    case FieldStringKUIDBrowser:
        return WriteStringKUIDBrowserTag(tag, out);
    default:
        return WriteUntypedTag(tag, out);
    }
}

bool Container::WriteFloatTag(Tag& tag, SoupHandle& out)
{
    const bool passed = tag.RunValidators();
    // ReadNumber reads only the number the whole value starts with, so "1.5 2" is written as 1.5.
    out.SetNamedTagFloat(tag.name, Tag::ReadNumber(tag.value.View()));
    return passed;
}

bool Container::WriteIntTag(Tag& tag, SoupHandle& out)
{
    const bool passed = tag.RunValidators();
    out.SetNamedTagInt(tag.name, ReadDecimal(tag.value));
    return passed;
}

bool Container::WriteBoolTag(Tag& tag, SoupHandle& out)
{
    const bool passed = tag.RunValidators();
    // Only a value equal to Names().one writes 1. Any other value, an empty one included, writes
    // 0.
    out.SetNamedTagInt(tag.name, tag.value == Names().one ? 1 : 0);
    return passed;
}

bool Container::WriteStringTag(Tag& tag, SoupHandle& out)
{
    bool passed = true;
    // Validators run only on a non-empty string. An empty string is an error unless the old-sound
    // case below applies.
    if (!tag.value.IsEmpty()) {
        passed = tag.RunValidators();
    } else {
        // Sound containers of old builds named their files by bare tags.
        const bool oldSound =
            IsBefore31Untruncated(DataManager::Instance()->GetBuild()) && OwnerName(tag) == Names().sound;
        if (!oldSound) {
            ReportAgainst(tag, "$dod_container_emptystringerr", true);
            passed = false;
        }
    }
    // The value is written even when it is empty.
    out.SetNamedTag(tag.name, tag.value);
    return passed;
}

bool Container::WriteVectorTag(Tag& tag, SoupHandle& out, int32_t size)
{
    // Both checks always run, so both can report. Example: "1 2" as a vector3 yields a size
    // finding of 3 against 2. An empty value fails CheckArraySize with no finding of its own.
    bool passed = tag.RunValidators();
    if (!CheckArraySize(&tag, size))
        passed = false;
    // The list is written whatever its size. An empty value is written as the one-element list
    // {0}.
    out.SetNamedTagFloatList(tag.name, ToFloatArray(Tag::ParseFloatList(tag.value.View())));
    return passed;
}

bool Container::WriteVector2Tag(Tag& tag, SoupHandle& out)
{
    return WriteVectorTag(tag, out, 2);
}

bool Container::WriteVector3Tag(Tag& tag, SoupHandle& out)
{
    return WriteVectorTag(tag, out, 3);
}

bool Container::WriteVector4Tag(Tag& tag, SoupHandle& out)
{
    return WriteVectorTag(tag, out, 4);
}

bool Container::WriteVector5Tag(Tag& tag, SoupHandle& out)
{
    return WriteVectorTag(tag, out, 5);
}

bool Container::WriteFloatListTag(Tag& tag, SoupHandle& out)
{
    // Unlike the vector writers, there is no size check here: any count is accepted.
    const bool passed = tag.RunValidators();
    out.SetNamedTagFloatList(tag.name, ToFloatArray(Tag::ParseFloatList(tag.value.View())));
    return passed;
}

// Sets result to false first and sets it to true only where the value is excused. There are three
// cases: an attachment of a mesh element, an attachment of an effect combobox, and any other
// choice.
void Container::ReportChoiceNotOffered(Tag& tag, bool combobox, bool& result)
{
    const TemplateNames& names = Names();
    DataManager* manager = DataManager::Instance();
    ErrorHandler* errors = ErrorHandler::Instance();
    Container* owning = tag.owner;
    result = false;
    // For a mesh-element attachment, each att-parent tag is followed to the sibling containers
    // (children of the owner's owner) whose name is its value. Each such sibling that has a mesh
    // gives one finding naming that mesh.
    if (tag.source == names.attachment && owning && owning->typeName_ == names.meshElement) {
        bool hasParentTag = false;
        for (Tag* parentTag : owning->tags_) {
            if (parentTag->name != names.attParent)
                continue;
            hasParentTag = true;
            // A container with no owner has no siblings, but its att-parent still counts as
            // present.
            if (!owning->owner_)
                continue;
            for (Container* sibling : owning->owner_->children_) {
                MeshData* mesh = sibling->name_ == parentTag->value ? manager->GetMeshFor(sibling) : nullptr;
                if (!mesh)
                    continue;
                errors->AddError(FindingText("$dod_container_notavalidpossibility", tag.value.c_str(),
                                             owning->name_.c_str(), MeshPathForFindings(mesh->GetFilePath()).c_str()),
                                 &tag);
            }
        }
        if (!hasParentTag)
            errors->AddError(FindingText("$dod_container_noattparent", owning->name_.c_str()), &tag);
        return;
    }
    // For a corona or effect attachment, the mesh belongs to the owner's owner. When none is held,
    // the value is accepted.
    if (combobox && tag.source == names.attachment && owning &&
        (owning->typeName_ == names.effectCorona || owning->typeName_ == names.effectAttachment)) {
        Container* meshOwner = owning->owner_ ? owning->owner_->owner_ : nullptr;
        MeshData* mesh = meshOwner ? manager->GetMeshFor(meshOwner) : nullptr;
        if (mesh) {
            errors->AddError(FindingText("$dod_container_notavalidpossibility", tag.value.c_str(),
                                         owning->name_.c_str(), MeshPathForFindings(mesh->GetFilePath()).c_str()),
                             &tag);
        } else {
            result = true;
        }
        return;
    }
    // When the mesh failed or animation is skipped, a value that was not offered is accepted
    // without a finding.
    if (manager->IsMeshFailed() || manager->IsSkipAnimation()) {
        result = true;
        return;
    }
    // The general finding shows the container path, which is empty when the tag has no owner.
    const std::string path = owning ? owning->ContainerPath() : std::string();
    errors->AddError(
        FindingText("$dod_container_notavalidpossibility2", tag.name.c_str(), tag.value.c_str(), path.c_str()), &tag);
}

bool Container::WriteChoiceTag(Tag& tag, SoupHandle& out, bool combobox)
{
    bool passed = tag.RunValidators();
    if (tag.value.IsEmpty())
        ReportEmptyChoice(tag, combobox ? "$dod_container_emptycombobox" : "$dod_container_emptylistbox");
    // Only tags whose source is registered are looked up. ReportChoiceNotOffered overwrites
    // offered, so its starting value never decides the result.
    if (tag.sourceRegistered && !DataManager::Instance()->HasEntryFor(tag.value, tag.source)) {
        bool offered = true;
        ReportChoiceNotOffered(tag, combobox, offered);
        if (!offered)
            passed = false;
    }
    out.SetNamedTag(tag.name, tag.value);
    return passed;
}

bool Container::WriteComboboxTag(Tag& tag, SoupHandle& out)
{
    return WriteChoiceTag(tag, out, true);
}

bool Container::WriteListboxTag(Tag& tag, SoupHandle& out)
{
    return WriteChoiceTag(tag, out, false);
}

bool Container::WriteIntComboboxTag(Tag& tag, SoupHandle& out)
{
    const bool passed = tag.RunValidators();
    if (tag.value.IsEmpty())
        ReportEmptyChoice(tag, "$dod_container_emptycombobox");
    // No list lookup is done here. The value is read as a decimal, and an empty value is written
    // as 0.
    out.SetNamedTagInt(tag.name, ReadDecimal(tag.value));
    return passed;
}

bool Container::WriteKUIDTag(Tag& tag, SoupHandle& out)
{
    const bool passed = tag.RunValidators();
    // The KUID is written whatever the validators found.
    out.SetNamedTagKUID(tag.name, KUID::Parse(tag.value.c_str(), false));
    return passed;
}

bool Container::WriteStringKUIDTag(Tag& tag, SoupHandle& out)
{
    bool passed = tag.RunValidators();
    // The name here comes from the user, so an empty one is an error.
    if (tag.name.IsEmpty()) {
        ReportAgainst(tag, "$dod_container_emptyname", true);
        passed = false;
    }
    // The tag's own name is lowercased as well, so later findings and lookups on the tag see the
    // lowercase name.
    tag.name = tag.name.ToLower();
    out.SetNamedTagKUID(tag.name, KUID::Parse(tag.value.c_str(), false));
    return passed;
}

bool Container::WriteDoubleStringTag(Tag& tag, SoupHandle& out)
{
    bool passed = tag.RunValidators();
    if (tag.name.IsEmpty()) {
        ReportAgainst(tag, "$dod_container_emptyname", true);
        passed = false;
    }
    if (tag.value.IsEmpty()) {
        // An empty value is only a warning here, yet it still fails the write.
        ReportAgainst(tag, "$dod_container_emptystringwarn", false);
        passed = false;
    }
    tag.name = tag.name.ToLower();
    out.SetNamedTag(tag.name, tag.value);
    return passed;
}

bool Container::WriteFilePath(Tag& tag, SoupHandle& out, bool editable)
{
    const TemplateNames& names = Names();
    bool passed = tag.RunValidators();
    if (tag.value.IsEmpty()) {
        ReportAgainst(tag, "$dod_container_emptystringwarn", true);
        passed = false;
    }
    // Slashes become backslashes before the checks and the write: "a/b.pm" is checked and written
    // as "a\b.pm".
    std::string path(tag.value.View());
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    if (tag.datatype == names.meshes) {
        // The editable field takes any ".txt" as a mesh. The fixed one takes only ".lm.txt".
        // Example: "x.txt" passes when editable and is reported when fixed.
        const bool ok = editable ? HasExtension(path, {"im", "lm", "pm", "srt", "txt"})
                                 : HasExtension(path, {"im", "lm", "pm", "srt", "lm.txt"});
        if (!ok)
            ReportAgainst(tag, "$dod_container_nomeshext", true);
    } else if (tag.datatype == names.image) {
        if (!HasExtension(path, {"bmp", "tga", "jpg", "texture", "txt"}))
            ReportAgainst(tag, "$dod_container_nopictureext", true);
    } else if (tag.datatype == names.animation) {
        if (!HasExtension(path, {"kin"}))
            ReportAgainst(tag, "$dod_container_noanimationext", true);
    }
    // After the checks, a ".txt" suffix (4 chars) is cut off: "mesh.lm.txt" is written as
    // "mesh.lm" and "pic.texture.txt" as "pic.texture".
    if (HasExtension(path, {"txt"}))
        path.resize(path.size() - 4);
    out.SetNamedTag(tag.name, path.c_str());
    return passed;
}

bool Container::WriteFilePathTag(Tag& tag, SoupHandle& out)
{
    return WriteFilePath(tag, out, false);
}

bool Container::WriteFilePathEditTag(Tag& tag, SoupHandle& out)
{
    return WriteFilePath(tag, out, true);
}

bool Container::WriteKUIDBrowser(Tag& tag, SoupHandle& out, bool userNamed)
{
    // The KUID is parsed before the validators run and is written whatever the checks found.
    const KUID id = KUID::Parse(tag.value.c_str(), false);
    bool passed = tag.RunValidators();
    if (!CheckKuidReference(&tag))
        passed = false;
    // An empty name is checked only for the string-KUID browser. Unlike WriteStringKUIDTag, the
    // name is not lowercased.
    if (userNamed && tag.name.IsEmpty()) {
        ReportAgainst(tag, "$dod_container_emptyname", true);
        passed = false;
    }
    out.SetNamedTagKUID(tag.name, id);
    return passed;
}

bool Container::WriteKUIDBrowserTag(Tag& tag, SoupHandle& out)
{
    return WriteKUIDBrowser(tag, out, false);
}

bool Container::WriteStringKUIDBrowserTag(Tag& tag, SoupHandle& out)
{
    return WriteKUIDBrowser(tag, out, true);
}

bool Container::WriteUntypedTag(Tag& tag, SoupHandle& out)
{
    // Runs no validators and always passes.
    out.SetNamedTag(tag.name, tag.value);
    return true;
}

}  // namespace DODLib
