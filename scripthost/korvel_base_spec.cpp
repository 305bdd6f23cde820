// KorvelBaseSpec and its factory: the program's own spec built from an asset's config.
#include "scripthost/korvel_base_spec.h"

#include "assetdb/category_codes.h"
#include "assetdb/kad_client.h"
#include "assetdb/pemberlynx_spec_registry.h"
#include "assetdb/spec_lookup.h"

namespace {

// Builds before this one named the asset's files after "asset-filename".
constexpr int FileNameBuildLimit = 250;

// The build times 100, truncated toward zero: builds are compared as whole hundredths.
int BuildHundredths(float build)
{
    // For example, 2.5f gives exactly 250, so a config of build 2.5 is not below
    // FileNameBuildLimit.
    return static_cast<int>(build * 100.0f);
}

PemberlynxSpec* ConstructKorvelBaseSpec(const KUID& assetId, const Zel::PString& databaseName,
                                        const Zel::String& parentFolder, const Zel::String& assetFolderName,
                                        SoupHandle config)
{
    // The factory and the registry's default constructor both build through this one function.
    return new KorvelBaseSpec(assetId, databaseName, parentFolder, assetFolderName, config);
}

}  // namespace

KorvelBaseSpec::KorvelBaseSpec(const KUID& assetId, const Zel::PString& databaseName, const Zel::String& parentFolder,
                               const Zel::String& assetFolderName, const SoupHandle& config)
    : PemberlynxSpec(assetId, databaseName, parentFolder, assetFolderName, config)
{
    // The config's "kind" tag is kept as given. A missing tag leaves whatever GetNamedTag gives
    // for it.
    kind_ = config.GetNamedTag(Zel::PString("kind"));
    // An empty or missing config gives 1.3.
    buildVersion_ = GetConfigBuildVersion(config);
    // Below build 2.50 the file name comes from "asset-filename", or the asset folder name when
    // that is empty. From 2.50 on it is always "default".
    if (BuildHundredths(buildVersion_) < FileNameBuildLimit) {
        Zel::PString fileName = config.GetNamedTag(Zel::PString("asset-filename"));
        fileName_ = fileName.IsEmpty() ? assetFolderName : Zel::String(fileName.c_str());
    } else {
        fileName_ = "default";
    }
}

KorvelBaseSpec::~KorvelBaseSpec() = default;

bool KorvelBaseSpec::IsBuildBelow(float version) const
{
    // Because both sides are truncated to hundredths, builds that differ only below a hundredth
    // compare as equal in both tests.
    return BuildHundredths(buildVersion_) < BuildHundredths(version);
}

bool KorvelBaseSpec::IsBuildAtLeast(float version) const
{
    return BuildHundredths(buildVersion_) >= BuildHundredths(version);
}

bool KUIDUnsignedOrder::operator()(const KUID& a, const KUID& b) const
{
    // Ordered by user, then content, then version, each compared after a cast to uint32_t, so the
    // order is a strict weak order usable by KUIDSet.
    if (a.user != b.user)
        return static_cast<uint32_t>(a.user) < static_cast<uint32_t>(b.user);
    if (a.content != b.content)
        return static_cast<uint32_t>(a.content) < static_cast<uint32_t>(b.content);
    return static_cast<uint32_t>(a.version) < static_cast<uint32_t>(b.version);
}

// The factory is registered under this fixed name string.
KADScript_KorvelBaseSpecFactory::KADScript_KorvelBaseSpecFactory()
    : PXSpecFactory(Zel::PString("--KADScript_KorvelBaseSpecFactory--"))
{}

PemberlynxSpec* KADScript_KorvelBaseSpecFactory::CreateSpec(const KUID& assetId, const Zel::PString& databaseName,
                                                            const Zel::String& parentFolder,
                                                            const Zel::String& assetFolderName, SoupHandle config)
{
    return ConstructKorvelBaseSpec(assetId, databaseName, parentFolder, assetFolderName, config);
}

bool IsKorvelBaseSpec(PemberlynxSpec* spec)
{
    // A null spec or any other spec type gives false.
    return dynamic_cast<KorvelBaseSpec*>(spec) != nullptr;
}

PemberlynxSpecRef FindBaseSpecByKUID(const KUID& id)
{
    // The lookup keeps only specs that pass IsKorvelBaseSpec.
    return LookupSpecForKUID(id, IsKorvelBaseSpec, false);
}

bool KorvelBaseSpec::IsLocallyModified()
{
    // 1 means asked with the answer no, and 3 means asked with the answer yes. Only the first call
    // reaches KADClient, and later calls read bit 1.
    if ((locallyModifiedFlags_ & 1) == 0)
        locallyModifiedFlags_ = KADClient::IsAssetLocallyModified(GetKUID()) ? 3 : 1;
    return (locallyModifiedFlags_ & 2) != 0;
}

void RegisterKorvelBaseSpec()
{
    // From here on, the registry builds a KorvelBaseSpec for any kind that no factory serves.
    PemberlynxSpecRegistry::SetBaseSpecConstructor(ConstructKorvelBaseSpec);
}
