// compresstexture: converts the texture sources of a folder into compressed textures.
#include <string>

#include "app/commands.h"
#include "foundation/base/install_paths.h"
#include "mesh/texture_conversion.h"
#include "results/results_log.h"
#include "zel/file.h"
#include "zel/path.h"

int CommandCompressTexture(ResultsLog& log, const Zel::PString& folderPath)
{
    // A relative folder is taken from the program folder, where start-up
    // changed the working folder to.
    Zel::File::Path folder(folderPath.c_str());
    if (!folder.IsAbsolute()) {
        Zel::File::Path base;
        Zel::File::GetCwd(base);
        base.AddPath(folderPath.c_str());
        folder = base;
    }
    folder.Normalize();
    // Converted textures are found through the folder names of the
    // installation; a folder outside it has none, and every source in it
    // would fail alike.
    Zel::PString folderName;
    Zel::File::Path below = folder;
    if (!GetRootFolderOfPath(folderName, below)) {
        // The root is kept lower-cased; the user knows it as it is on disk.
        std::string userData = GetUserDataRoot().Str();
        Zel::File::Resolve(nullptr, GetUserDataRoot().c_str(), userData);
        const std::string line = "Unable to convert the textures of '" + folder.Str() +
                                 "': the folder must lie inside the installation's UserData folder '" + userData + "'.";
        log.AddMessage(ResultsLog::MessageKind::Error, line.c_str());
        return -1;
    }
    Zel::PString error;
    return ConvertAssetTextures(error, folder, log) == TextureConversionDone ? 0 : -1;
}
