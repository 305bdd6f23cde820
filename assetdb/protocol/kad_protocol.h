// Codes, tags and limits of the link between the utility and kaddaemon.exe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assetdb/protocol/kad_requests.h"

// Four-character codes are int32 values whose first letter is the most
// significant byte; on the little-endian wire "note" goes out as "eton".
struct KADProtocol {
    static constexpr std::int32_t ClientCode = 0x4B414443;  // "KADC", opens the handshake
    static constexpr std::int32_t DaemonCode = 0x4B414444;  // "KADD", answers it
    static constexpr std::int32_t ReplyTag = 0x7265706c;    // "repl"
    static constexpr std::int32_t NoteTag = 0x6e6f7465;     // "note"
    static constexpr std::int32_t Version = 330;
    static constexpr std::int32_t Build = 44088;
    // Sent alone by an orderly disconnect; no request has this code.
    static constexpr std::int32_t ClosingWord = 1;
    // No request has this id: result lines sent for it are the daemon's
    // word to whatever command runs, which shows them with its own lines.
    static constexpr std::int32_t ConnectionLinesId = 0;
    // A frame length outside [0, MaxFrameLength] is a protocol error in
    // either direction: the reader disconnects instead of allocating it.
    static constexpr std::int32_t MaxFrameLength = 1 << 30;
    static constexpr std::int32_t MaxHandshakePath = 4096;
    static constexpr const char* DatabaseFolderName = "assets.tdx";
    // The daemon's index in the database folder. SQLite keeps it and opens
    // a database only when its rollback journal's path (the index's with
    // "-journal" after it) has at most 512 bytes, its file layer's limit:
    // the longest index path has 504 bytes. The daemon's tests hold this
    // against the SQLite it runs with.
    static constexpr const char* IndexFileName = "index.sqlite";
    static constexpr std::size_t MaxIndexPathBytes = 504;
    // The exit status of a daemon that found the database still owned by a
    // daemon that was closing and gave up waiting for it: the one end after
    // which its starter starts it once more. Any other early end (another
    // daemon serves, a broken installation) would only end the same way again.
    static constexpr int ExitOwnerStillClosing = 75;
};

// Modes of the start-repair request: the patch step's repair (fewer lines),
// the plain one, and the extended one.
constexpr std::int32_t KADRepairModePatcher = 50;
constexpr std::int32_t KADRepairModeNormal = 100;
constexpr std::int32_t KADRepairModeExtended = 150;

// Modes of the start-web-query request: a content-service download, and a
// page (login, update check, content-service search) whose failure text the
// program may show.
constexpr std::int32_t KADWebQueryModeDownload = 0;
constexpr std::int32_t KADWebQueryModePage = 2;

enum class KADNoteType : std::int32_t {
    Progress = 0,
    HostQuestion = 1,
    AsyncCall = 2,
    ResultLines = 3,
    // Empty. Sent about every AliveInterval to a connection waiting for a
    // reply, to say the daemon lives and works on it; a client that knows
    // no such type drops it, as any unknown type.
    Alive = 4,
    // u32 clientTransactionID: the request was read but never run (it
    // waited for an index that a closing daemon gave up building), and no
    // reply follows. A client that knows no such type drops it.
    NotTaken = 5,
    // Empty, the last message of a link the daemon closes in order: every
    // request sent on it that has no reply by now was never run, and none
    // follows. What the daemon took was answered before it.
    Closing = 6,
};

// How often the daemon says it is alive to a client that waits, and how long
// a client waiting for a reply hears nothing at all before it takes the
// daemon for stopped or hung.
constexpr int KADAliveIntervalMs = 1000;
constexpr int KADSilenceLimitMs = 6000;
