// chbparse: installs an archive's assets and writes each again as an archive of its own.
#include "app/commands.h"
#include "app/path_argument.h"
#include "assetdb/chb_parse.h"

int CommandCHBParse(ResultsLog& log, const char* archivePath)
{
    if (RunCHBParseCommand(archivePath, log))
        return 0;
    TellMissingPath(archivePath);
    return -1;
}
