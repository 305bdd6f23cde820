// Reading a config against its template: the kind's definition, definitions applied to containers, tags and child containers created level by level.
#include <string>

#include "templates/dod_build_numbers.h"
#include "templates/dod_config_upgrade.h"
#include "templates/dod_config_view.h"
#include "templates/dod_container.h"
#include "templates/dod_soup_helpers.h"
#include "templates/dod_data_manager.h"
#include "templates/dod_error_handler.h"
#include "templates/dod_messages.h"
#include "templates/dod_tag.h"
#include "templates/dod_template_names.h"

namespace DODLib {

namespace {

// Smoke settings that a "file" tag makes unnecessary.
bool IsSmokeSetting(const Zel::PString& name)
{
    // Matched by exact comparison with the tag name; these five are the only ones skipped.
    for (const char* setting : {"lifetime", "maxsize", "minsize", "rate", "velocity"}) {
        if (name == setting)
            return true;
    }
    return false;
}

// Some kinds are read against a more specific template chosen by the config.
Zel::PString TemplateNameForKind(const Zel::PString& kind, const SoupHandle& config, float build)
{
    const TemplateNames& names = Names();
    const Zel::PString lower = kind.ToLower();
    // A missing height reads as 0. Heights within 0.001 of zero give "double-track", below give
    // "bridge" and above give "tunnel".
    if (lower == "bridge") {
        const float height = config.GetNamedTagAsFloat(names.height, 0.0f);
        if (height < -0.001f)
            return Zel::PString("bridge");
        if (height > 0.001f)
            return Zel::PString("tunnel");
        return Zel::PString("double-track");
    }
    // Only builds that truncate to 289 or lower are redirected. For example, 2.891 becomes 289.1
    // hundredths and then 289, but 2.9 becomes 290 and stays "track". A chunky mesh is checked
    // before a unit mesh.
    if (lower == "track" && TruncatedBuild(build) <= 289) {
        if (config.HasNamedTag(names.chunkyMesh))
            return Zel::PString("chunky-track");
        if (config.HasNamedTag(names.unitMesh))
            return Zel::PString("mesh-reducing-track");
        return Zel::PString("obsolete-track");
    }
    if (lower == "scenery" && config.HasNamedTag(names.trackside))
        return Zel::PString("scenery-trackside");
    // Any other kind is used lower-cased as its own template name.
    return lower;
}

}  // namespace

bool Container::Validate(const SoupHandle& config)
{
    const TemplateNames& names = Names();
    DataManager* manager = DataManager::Instance();
    ErrorHandler* errors = ErrorHandler::Instance();
    // The build has 0.001 added and is stored in the manager before the upgrade runs, so later
    // build checks see this value.
    const float build = CheckBuildFromConfigValue(config.GetNamedTagAsFloat(names.korvelBuild, DefaultConfigBuild));
    manager->SetBuild(build);
    // The handle shares the config's tree: the caller sees the upgraded
    // soup. The build of the check stays the one read above.
    SoupHandle upgraded = config;
    UpgradeOldConfigIfNeeded(upgraded);

    const Zel::PString kind = config.GetNamedTag(names.kind);
    // Both failures return before any member of this container is set.
    if (kind.IsEmpty()) {
        errors->AddError(FindingText("$dod_container_nokindtag"));
        return false;
    }
    const Zel::PString templateName = TemplateNameForKind(kind, config, build);
    const SoupHandle definition = FindKindDefinition(templateName);
    if (!definition.Root()) {
        errors->AddError(FindingText("$dod_container_nokindspecification"));
        return false;
    }

    config_ = config;
    library_ = manager->GetLibrary();
    owner_ = nullptr;
    index_ = 0;
    name_ = templateName;
    typeName_ = templateName;
    topLevel_ = true;
    // Reading is true here, so compulsory values are not created now; ReadSoup creates them from
    // the config or as placeholders.
    ApplyDefinition(definition, true);
    BindContainerValidators(definition, this);

    // An alias only skips animation and adds a warning; reading goes on.
    if (config.HasNamedTag(names.alias)) {
        manager->SetSkipAnimation(true);
        errors->AddWarning(FindingText("$dod_container_alias"));
    }
    return ReadSoup(config, definition, this);
}

void Container::AddCompulsoryElement(const SoupHandle& elementDefinition)
{
    compulsoryElements_.push_back(elementDefinition);
}

// elementNames_ and elementTypes_ stay parallel, one entry per index. A repeated non-empty name is
// ignored, but empty names are never compared, so every nameless array type is appended.
void Container::AddElementType(const Zel::PString& name, const Zel::PString& typeName)
{
    if (!name.IsEmpty()) {
        for (const Zel::PString& known : elementNames_) {
            if (known == name)
                return;
        }
    }
    elementNames_.push_back(name);
    elementTypes_.push_back(FindDefinition(typeName));
}

void Container::ApplyDefinition(const SoupHandle& definition, bool reading)
{
    const TemplateNames& names = Names();
    const MergedDefinition& merged = MergeInheritance(definition);
    // Ancestors are appended, so applying a second definition adds to those of the first.
    ancestors_.insert(ancestors_.end(), merged.ancestors.begin(), merged.ancestors.end());

    const int32_t count = merged.possibilities.CountTags();
    for (int32_t i = 0; i < count; ++i) {
        const Zel::PString name = merged.possibilities.GetIndexedTagName(i);
        if (name.IsEmpty())
            continue;
        const SoupHandle entry = merged.possibilities.GetIndexedSoup(i);
        const FieldInfo& info = FieldInfoOf(entry);
        const Zel::PString& kind = info.kind;
        const bool compulsory = info.compulsory;
        // A compulsory element's definition is queued in addition to registering its type under
        // the name.
        if (kind == names.element) {
            const Zel::PString& elementType = info.elementType;
            if (compulsory)
                AddCompulsoryElement(FindDefinition(elementType));
            AddElementType(name, elementType);
        } else if (kind == names.value) {
            if (compulsory && reading)
                continue;  // left to ReadSoup, which reports a missing one
            // With no config view, the tag holds only the field's default. A null result means a
            // tag of that name already exists.
            Tag* tag = CreateTag(this, name, entry, nullptr);
            if (!tag)
                continue;
            BindTagValidators(tag, entry);
            // When not reading, compulsory values go straight into the tag list; optional ones
            // wait in optionalTags_, from which CreateTag removes one when the config supplies it.
            if (compulsory)
                AddTag(tag);
            else
                optionalTags_.push_back(tag);
        }
    }
    // An existing tag array is kept unless the merged definition has a real one.
    if (IsRealSoup(merged.tagArray))
        tagArray_ = merged.tagArray;
    const int32_t elements = merged.arrayElements.CountTags();
    for (int32_t i = 0; i < elements; ++i) {
        Zel::PString name;
        Zel::PString value;
        // Each array element's text is a type name, registered without a name.
        merged.arrayElements.GetIndexedTagText(i, name, value);
        AddElementType(Zel::PString(""), value);
    }
}

Container* Container::CreateChildContainer(const Zel::PString& name, Container* owner, const Zel::PString& typeName,
                                           int32_t index, const SoupHandle& config)
{
    const SoupHandle definition = FindDefinition(typeName);
    // A missing definition is reported against the owner. The child is not added to the owner
    // here; each caller does that with AddChild.
    if (!definition.Root()) {
        ErrorHandler::Instance()->AddError(FindingText("$dod_container_nocontainerdefinition", typeName.c_str()),
                                           owner);
        return nullptr;
    }
    auto* child = new Container();
    child->name_ = name;
    child->owner_ = owner;
    child->typeName_ = typeName;
    child->index_ = index;
    child->library_ = Top()->library_;
    child->config_ = config;
    child->savingName_ = definition.GetNamedTag(Names().savingname);
    return child;
}

// Returns false only when a child cannot be created or its nested ReadSoup fails. An unknown or
// malformed sub-container is reported and reading continues with true.
bool Container::ReadSubSoup(const Zel::PString& tagName, const SoupHandle& subSoup, const SoupHandle& definition,
                            const std::vector<SoupHandle>& parents, Container* target, const SoupHandle& config,
                            int32_t& childNumber)
{
    const TemplateNames& names = Names();
    ErrorHandler* errors = ErrorHandler::Instance();
    SoupHandle field;
    // The definition is searched first, then the direct parents in order, and the first match
    // wins.
    bool found = FindSubContainerDefinition(definition, tagName, target, field);
    for (size_t i = 0; !found && i < parents.size(); ++i)
        found = FindSubContainerDefinition(parents[i], tagName, target, field);
    if (!found) {
        if (obsoleteNameSet_.count(tagName.Node()) != 0)
            errors->AddWarning(FindingText("$dod_container_obsoletetag", tagName.c_str(), target->name_.c_str()));
        else
            errors->AddError(FindingText("$dod_container_nodefinition", tagName.c_str(), target->name_.c_str()),
                             target);
        if (tagName == names.cache)
            errors->AddError(FindingText("$dod_container_oldcontainer"));
        return true;
    }

    // Three forms are tried in order: a container-type0 field, an element field, and a smoke icon.
    // Anything else is a template error.
    if (!field.GetNamedTag(names.containerType0).IsEmpty()) {
        // The concrete type is chosen with the sub-soup's own kind tag.
        const Zel::PString type = SelectContainerType(field, subSoup.GetNamedTag(names.kind));
        Container* child = CreateChildContainer(tagName, target, type, childNumber, config);
        if (!child)
            return false;
        // childNumber advances only when a child is created, so it stays the index of the next
        // created child.
        ++childNumber;
        DataManager::Instance()->AddChildContainer(target->name_, child);
        const SoupHandle childDefinition = FindDefinition(type);
        child->ApplyDefinition(childDefinition, true);
        BindContainerValidators(childDefinition, child);
        target->AddChild(child);
        return ReadSoup(subSoup, childDefinition, child);
    }
    if (field.GetNamedTag(names.kind) == names.element) {
        const Zel::PString type = field.GetNamedTag(names.elementType);
        Container* child = CreateChildContainer(tagName, target, type, childNumber, config);
        if (!child)
            return false;
        ++childNumber;
        const SoupHandle elementDefinition = FindDefinition(type);
        const SoupHandle arrayElement = elementDefinition.GetNamedSoup(names.arrayElement);
        const int32_t count = arrayElement.CountTags();
        // Only the names container-type0, container-type1 and so on, up to the tag count, are
        // looked up; empty values are skipped.
        for (int32_t i = 0; i < count; ++i) {
            const Zel::PString value = arrayElement.GetNamedTag(Zel::PString("container-type" + std::to_string(i)));
            if (!value.IsEmpty())
                child->AddElementType(Zel::PString(""), value);
        }
        const SoupHandle tagArray = elementDefinition.GetNamedSoup(names.tagarray);
        if (IsRealSoup(tagArray))
            child->tagArray_ = tagArray;
        // Possibilities are applied only when the element definition has subpossibilities.
        if (elementDefinition.GetNamedSoup(names.subpossibilities).Root())
            child->ApplyDefinition(elementDefinition, true);
        BindContainerValidators(elementDefinition, child);
        target->AddChild(child);
        return ReadSoup(subSoup, elementDefinition, child);
    }
    // The smoke field itself serves as the child's definition, under the type name smoke.
    if (field.GetNamedTag(names.icon) == names.smoke) {
        Container* child = CreateChildContainer(tagName, target, names.smoke, childNumber, config);
        if (!child)
            return false;
        ++childNumber;
        child->ApplyDefinition(field, true);
        BindContainerValidators(field, child);
        target->AddChild(child);
        return ReadSoup(subSoup, field, child);
    }
    errors->AddError(FindingText("$dod_container_errorintemplate", field.GetNamedTag(names.kind).c_str()), target);
    return true;
}

void Container::AddCompulsoryPlaceholders(const std::vector<Zel::PString>& compulsory, const SoupHandle& definition,
                                          const std::vector<SoupHandle>& parents, Container* target,
                                          const ConfigView& config)
{
    for (const Zel::PString& name : compulsory) {
        const SoupHandle field = FieldDefinitionByName(definition, parents, name);
        // A smoke effect drawn from a file needs none of the settings.
        if (IsSmokeSetting(name) && target->FindTag(Names().file))
            continue;
        // A name listed by a definition and by its parent stays in the list
        // once after the config's tag took the first: an identity tag
        // ("kuid", "username") read from the config is not in the tag list
        // yet, and must not be reported missing for that.
        if (target->HasIdentityTag(name))
            continue;
        // The view supplies the config's text when there is one; otherwise the default applies. A
        // name already in the tag list gives null and is skipped, which also absorbs names listed
        // twice.
        Tag* tag = CreateTag(target, name, field, &config);
        if (!tag)
            continue;
        BindTagValidators(tag, field);
        // The tag holds its default: without one its writer reports the
        // empty value as well, and that error is what fails the asset.
        ErrorHandler::Instance()->AddWarning(FindingText("$dod_container_missingtag", name.c_str()), tag);
        target->AddTag(tag);
    }
}

bool Container::ReadSoup(const SoupHandle& config, const SoupHandle& definitionIn, Container* target)
{
    std::vector<SoupHandle> parents = DirectParents(definitionIn);
    // Names from the definition and its direct parents are concatenated without removing
    // duplicates.
    std::vector<Zel::PString> compulsory = CollectCompulsoryTags(definitionIn);
    for (const SoupHandle& parent : parents) {
        std::vector<Zel::PString> more = CollectCompulsoryTags(parent);
        compulsory.insert(compulsory.end(), more.begin(), more.end());
    }
    // The definition and each parent are replaced by what CollectObsoleteTags returns before any
    // lookups are made.
    const SoupHandle definition = CollectObsoleteTags(definitionIn);
    for (SoupHandle& parent : parents)
        parent = CollectObsoleteTags(parent);

    const ConfigView view(config);
    int32_t childNumber = 0;
    const int32_t count = config.CountTags();
    for (int32_t i = 0; i < count; ++i) {
        Zel::PString name;
        ChunkRef chunk;
        if (!config.Root()->GetIndexedTag(i, name, chunk))
            continue;
        // Sub-containers never remove compulsory names. A false result from one stops the whole
        // read.
        if (chunk && chunk->GetType() == SoupTypeContainer) {
            if (!ReadSubSoup(name, SoupHandle::FromChunk(chunk), definition, parents, target, config, childNumber))
                return false;
            continue;
        }
        // Only the first matching entry is removed, so a name listed by both the definition and a
        // parent stays once more.
        for (auto it = compulsory.begin(); it != compulsory.end(); ++it) {
            if (*it == name) {
                compulsory.erase(it);
                break;
            }
        }
        const SoupHandle field = FindFieldDefinition(definition, parents, name);
        // A repeated config tag gets no second tag, because the first one read already holds the
        // name.
        Tag* tag = CreateTag(target, name, field, &view);
        if (!tag)
            continue;
        BindTagValidators(tag, field);
        target->AddTag(tag);
    }
    // The compulsory names still left after every config tag are added last as placeholders with
    // their defaults.
    AddCompulsoryPlaceholders(compulsory, definition, parents, target, view);
    MoveIdentityTagsFirst();
    return true;
}

Tag* Container::NewTag(int32_t index, Container* owner, const Zel::PString& name)
{
    auto* tag = new Tag();
    tag->index = index;
    tag->owner = owner;
    tag->name = name;
    return tag;
}

Tag* Container::CreateTag(Container* target, const Zel::PString& name, const SoupHandle& fieldDefinition,
                          const ConfigView* config)
{
    const TemplateNames& names = Names();
    // The first tag of a name wins; identity tags and placeholders are not
    // searched.
    if (target->FindTag(name))
        return nullptr;
    // The index is the tag list's size at creation. The tag is not added here; callers add it or
    // keep it as optional.
    Tag* tag = NewTag(int32_t(target->tags_.size()), target, name);
    const FieldInfo& info = FieldInfoOf(fieldDefinition);
    Zel::PString value = config ? config->GetText(name) : Zel::PString();
    // An empty config text counts as missing and falls back to the default. A default equal to
    // names.parent becomes the target container's name.
    if (value.IsEmpty() && info.hasDefault) {
        value = info.defaultValue;
        if (value == names.parent)
            value = target->name_;
    }
    tag->value = value;
    // An optional tag created from a config replaces the optional placeholder of the same name.
    if (!info.compulsory && config)
        target->RemoveOptionalTag(name);
    // The field type is applied last, after the value has been chosen.
    ApplyFieldType(*tag, fieldDefinition, config, target);
    return tag;
}

}  // namespace DODLib
