// Fuzz target: a .cdp file opened, checked, signed, normalised, sized and extracted into a scratch folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "soup/archive_builder.h"
#include "soup/archive_extract.h"
#include "soup/archive_reader.h"
#include "soup/asset_config_file.h"
#include "soup/content_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = FuzzScratch::Folder("archive");
    const std::string path = root + "/input.cdp";
    if (!FuzzScratch::WriteFile(path, data, size))
        return 0;

    SoupHandle archive;
    // OpenArchive returns an error text; a non-empty one ends the run before any asset is read.
    if (!OpenArchive(archive, Zel::PString(), path.c_str()).IsEmpty())
        return 0;
    const std::string destination = root + "/out";
    const int32_t count = CountArchiveAssets(archive);
    // The loop stops after 16 assets, whatever count the archive states.
    for (int32_t index = 0; index < count && index < 16; ++index) {
        CDPAssetEntry entry = GetArchiveAsset(archive, index);
        VerifyAssetDsid(entry.soup);
        FindArchiveAsset(archive, entry.GetKUID());
        std::string limitError;
        CheckAssetConfigLimits(NormaliseAssetConfig(entry), "The config", limitError);
        StatedContentBytes(entry.GetFilesSoup(), entry.GetCompression());
        Zel::PString error;
        std::vector<SkippedContentEntry> skipped;
        // Each asset's files go into the same destination folder, with skipped entries collected
        // so each can be formatted as a line below.
        ExtractArchiveFiles(error, entry.GetFilesSoup(), Zel::PString(), destination.c_str(), entry.GetCompression(),
                            &skipped);
        for (const SkippedContentEntry& left : skipped)
            SkippedContentLine(left);
        std::error_code ignored;
        // The error_code overload does not throw, so a failed removal cannot end the run; emptying
        // the folder keeps one asset's files from meeting the next.
        std::filesystem::remove_all(destination, ignored);
    }
    // Runs once, after every asset visited, on the same open handle.
    RebuildArchiveTables(archive);
    return 0;
}
