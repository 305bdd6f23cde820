// compresstexture: converts the texture sources of a folder into compressed textures.
#include <string>

#include "app/commands.h"
#include "app/path_argument.h"
#include "foundation/base/install_paths.h"
#include "mesh/texture_conversion.h"
#include "results/results_log.h"
#include "zel/file.h"
#include "zel/path.h"

int CommandCompressTexture(ResultsLog& log, const Zel::PString& folderPath)
{
    const Zel::File::Path folder = PathFromProgramFolder(folderPath.c_str());
    // Converted textures are found through the folder names of the
    // installation (a folder of UserData, of builtin, or the base or data
    // folder); a folder outside them has none, and every source in it would
    // fail alike.
    Zel::PString folderName;
    Zel::File::Path below = folder;
    if (!GetRootFolderOfPath(folderName, below)) {
        // The roots are kept lower-cased; the user knows them as they are on disk.
        auto onDisk = [](const Zel::File::Path& path) { return "'" + Zel::File::OnDisk(path.c_str()) + "'"; };
        const std::string line = "Unable to convert the textures of '" + folder.Str() +
                                 "': the folder must lie inside the installation's UserData folder " +
                                 onDisk(GetUserDataRoot()) + ", its builtin folder " + onDisk(GetBuiltinFolder()) +
                                 ", or its base or data folder (" + onDisk(GetRootFolderPath("base")) + ", " +
                                 onDisk(GetRootFolderPath("data")) + ").";
        log.AddMessage(ResultsLog::MessageKind::Error, line.c_str());
        TellMissingPath(folderPath.c_str());
        return -1;
    }
    Zel::PString error;
    if (ConvertAssetTextures(error, folder, log) == TextureConversionDone)
        return 0;
    TellMissingPath(folderPath.c_str());
    return -1;
}
