// A daemon reply kept in memory while it is small and moved to a file once it grows.
#include "assetdb/kad_reply_spool.h"

#include <utility>

#include "soup/binary_soup.h"
#include "soup/soup_handle.h"

KADReplySpool::KADReplySpool(std::function<bool(TFile&)> openFile, int64_t inMemory)
    : openFile(std::move(openFile)), inMemory(inMemory)
{}

void KADReplySpool::Reset()
{
    memory.Reset();
    file.Close();
    written = 0;
    inFile = false;
    failed = false;
    ClearError();
}

int64_t KADReplySpool::DoWrite(const void* bytes, int64_t count)
{
    if (failed || abandoned.load()) {
        SetError(ErrorInputOutput);
        return 0;
    }
    if (!inFile && written + count > inMemory) {
        // Outgrown: what came so far moves to the file, and the rest follows.
        if (!openFile || !openFile(file) || file.Write(memory.Data(), memory.DataLength()) != memory.DataLength() ||
            file.HasError()) {
            failed = true;
            SetError(ErrorInputOutput);
            return 0;
        }
        memory.Reset();
        inFile = true;
    }
    TStream& into = inFile ? static_cast<TStream&>(file) : memory;
    const int64_t done = into.Write(bytes, count);
    if (done != count || into.HasError()) {
        failed = true;
        SetError(ErrorInputOutput);
    }
    written += done;
    return done;
}

int64_t KADReplySpool::DoSeek(int64_t offset, int origin)
{
    // Written only from start to end: the one position it can be at.
    const int64_t to = origin == FromStart ? offset : origin == FromCurrent ? written + offset : written + offset;
    return to == written ? written : -1;
}

void KADReplySpool::ReadSoup(SoupHandle& soup)
{
    TStream& from = inFile ? static_cast<TStream&>(file) : memory;
    from.Rewind();
    ReadBinarySoupUnchecked(soup, from);
}
