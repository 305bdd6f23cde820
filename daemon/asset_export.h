// An asset as an archive entry: config tags, "kuid", its files LZSS-coded, "compression" and "dsid".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "soup/soup_handle.h"

class KUID;

// The most an exported entry may hold: it reaches the client as one reply,
// and a reply is at most 1 GiB.
std::uint64_t KADExportLimit();

// An entry prepared for sending: every file is coded into a spool file
// (unnamed, in the spool folder) as it is read, so the daemon holds one
// coder's buffers whatever the size of the files, and the entry's binary
// soup is then written out in pieces, byte for byte what writing the whole
// entry from memory gives.
class KADAssetExport {
public:
    KADAssetExport();
    ~KADAssetExport();
    KADAssetExport(const KADAssetExport&) = delete;
    KADAssetExport& operator=(const KADAssetExport&) = delete;

    // Every file but the top-level config.txt and config.chump goes into
    // "files" as a uint32 length and the level-5 LZSS stream. False with the
    // reason when the files are more than an entry can hold (told before any
    // is read), when a file cannot be read or the spool cannot be written.
    bool Prepare(const std::string& folder, const SoupHandle& config, const KUID& id, const std::string& spoolFolder,
                 std::string& error);
    // Bytes of the entry's binary soup, header included.
    std::uint64_t Size() const;
    // Hands the binary soup to `send` in pieces of at most a few MB. False
    // when the spool cannot be read or `send` refuses a piece.
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
    bool Write(const Sink& send) const;

    struct Node;
    struct Scratch;

private:
    bool WriteNode(const Node& node, const Sink& send, std::vector<std::uint8_t>& piece) const;

    int spool = -1;
    // The coder and buffers, taken from those the last export left and
    // given back for the next: an export of many small assets asks for one
    // after the other, and fresh ones each time cost more than the asset.
    std::unique_ptr<Scratch> scratch;
    std::unique_ptr<Node> files;
    // The root's tags in order, as written; the one holding the files
    // streams the spool in its place.
    struct RootPiece {
        std::vector<std::uint8_t> bytes;
        bool files = false;
    };
    std::vector<RootPiece> pieces;
    std::uint64_t bodySize = 0;
};

// The whole entry in memory, for callers that need the soup itself.
bool KADExportAssetFolder(const std::string& folder, const SoupHandle& config, const KUID& id, SoupHandle& entry,
                          std::string& error);
