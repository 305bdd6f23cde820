// Incremental parser of the client side of the daemon link, independent of sockets.
#include "assetdb/protocol/kad_request_reader.h"

#include <algorithm>

#include "assetdb/protocol/kad_protocol.h"

namespace {
// The first reservation of a payload; later ones at most double what arrived.
constexpr std::size_t ReserveStep = 64 * 1024;
}  // namespace

// Copies only what the header still lacks (wanted minus headerFill), so a header split across
// several Feed calls is assembled in place. For example, with wanted 12, headerFill 5 and 100
// bytes given, it takes 7.
std::size_t KADRequestReader::FillHeader(const std::uint8_t* data, std::size_t size, std::size_t wanted)
{
    std::size_t take = std::min(size, wanted - headerFill);
    std::copy(data, data + take, header + headerFill);
    headerFill += take;
    return take;
}

// The failure is permanent: Feed's loop also runs while the state is Failed, so every later call
// returns Error, even one given no bytes.
KADReaderEvent KADRequestReader::Fail(const char* text)
{
    state = State::Failed;
    errorText = text;
    return KADReaderEvent::Error;
}

// The 20 header bytes are five int32 words: code, version, build, client flag and path length.
// Version and build are only stored here, not checked. headerFill is reset so that the same buffer
// then serves frame headers.
KADReaderEvent KADRequestReader::OnHandshakeHeader()
{
    handshake.code = KADLoadInt32(header);
    handshake.version = KADLoadInt32(header + 4);
    handshake.build = KADLoadInt32(header + 8);
    handshake.clientFlag = KADLoadInt32(header + 12);
    std::int32_t length = KADLoadInt32(header + 16);
    headerFill = 0;
    if (length < 0 || length > KADProtocol::MaxHandshakePath)
        return Fail("handshake path length out of range");
    expected = static_cast<std::size_t>(length);
    handshake.databasePath.clear();
    handshake.databasePath.reserve(expected);
    // With an empty path the handshake completes at once, and the HandshakePath state is skipped.
    if (expected > 0) {
        state = State::HandshakePath;
        return KADReaderEvent::NeedMore;
    }
    state = State::FrameHeader;
    handshakeDone = true;
    return KADReaderEvent::Handshake;
}

// A frame header is 12 bytes: code, transaction id and payload length.
KADReaderEvent KADRequestReader::OnFrameHeader()
{
    request.code = KADLoadInt32(header);
    request.transactionId = KADLoadInt32(header + 4);
    std::int32_t length = KADLoadInt32(header + 8);
    headerFill = 0;
    if (!KADIsValidFrameLength(length))
        return Fail("request length out of range");
    expected = static_cast<std::size_t>(length);
    // The guard is asked before the previous payload is cleared or any byte of this one is kept.
    if (guard != nullptr && !guard->Admit(request.code, expected))
        return Fail("request longer than its kind allows");
    request.payload.Clear();
    // An empty payload completes the request at once. The state stays FrameHeader, so the next
    // bytes start the next frame.
    if (expected == 0)
        return KADReaderEvent::Request;
    // A frame that announces 1 GiB reserves only 65536 bytes until its data really arrives.
    if (!GrowPayload(std::min(expected, ReserveStep)))
        return Fail("no memory left for the request");
    state = State::Payload;
    return KADReaderEvent::NeedMore;
}

bool KADRequestReader::GrowPayload(std::size_t needed)
{
    // With expected 1000000, capacity 65536 and needed 70000, grown is min(1000000, max(70000,
    // 131072)) = 131072, and the guard is asked for 65536 more bytes.
    std::size_t held = request.payload.capacity();
    if (held >= needed)
        return true;
    // Doubling keeps large payloads linear; the cap at twice what has
    // arrived keeps a length word alone from reserving memory.
    std::size_t grown = std::min(expected, std::max(needed, 2 * held));
    if (guard != nullptr && !guard->Reserve(grown - held))
        return false;
    return request.payload.Reserve(grown);
}

// Stops at the end of each message, so consumed marks where the next one begins. The caller feeds
// the rest again.
KADReaderEvent KADRequestReader::Feed(const std::uint8_t* data, std::size_t size, std::size_t& consumed)
{
    consumed = 0;
    while (consumed < size || state == State::Failed) {
        const std::uint8_t* at = data + consumed;
        std::size_t left = size - consumed;
        switch (state) {
        case State::Failed:
            return KADReaderEvent::Error;
        case State::HandshakeHeader: {
            consumed += FillHeader(at, left, HandshakeHeaderSize);
            // A peer that is not a client is turned away on its first word,
            // before it can make us wait for the rest.
            if (headerFill >= 4 && KADLoadInt32(header) != KADProtocol::ClientCode)
                return Fail("handshake code is not KADC");
            if (headerFill < HandshakeHeaderSize)
                return KADReaderEvent::NeedMore;
            // NeedMore here only means a path follows; the loop goes on to read it from the same
            // buffer.
            KADReaderEvent event = OnHandshakeHeader();
            if (event != KADReaderEvent::NeedMore)
                return event;
            break;
        }
        case State::HandshakePath: {
            // Takes only what the path lacks, so the first frame's bytes are left for the next
            // state.
            std::size_t take = std::min(left, expected - handshake.databasePath.size());
            handshake.databasePath.append(reinterpret_cast<const char*>(at), take);
            consumed += take;
            if (handshake.databasePath.size() < expected)
                return KADReaderEvent::NeedMore;
            state = State::FrameHeader;
            handshakeDone = true;
            return KADReaderEvent::Handshake;
        }
        case State::FrameHeader: {
            consumed += FillHeader(at, left, FrameHeaderSize);
            if (headerFill >= 4 && KADLoadInt32(header) == KADProtocol::ClosingWord) {
                // The closing word stands alone; whatever follows is not ours to read.
                consumed -= headerFill - 4;
                headerFill = 0;
                return KADReaderEvent::Closing;
            }
            if (headerFill < FrameHeaderSize)
                return KADReaderEvent::NeedMore;
            KADReaderEvent event = OnFrameHeader();
            if (event != KADReaderEvent::NeedMore)
                return event;
            break;
        }
        case State::Payload: {
            std::size_t take = std::min(left, expected - request.payload.size());
            // Capacity is grown before each append, by the guard's leave.
            if (!GrowPayload(request.payload.size() + take))
                return Fail("no memory left for the request");
            request.payload.Append(at, take);
            consumed += take;
            if (request.payload.size() < expected)
                return KADReaderEvent::NeedMore;
            state = State::FrameHeader;
            return KADReaderEvent::Request;
        }
        }
    }
    // Reached only when the bytes ran out right after a header whose body is still to come.
    return KADReaderEvent::NeedMore;
}
