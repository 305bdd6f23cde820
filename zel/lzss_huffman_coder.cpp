// LZSS Huffman streams: symbols through the adaptive trees, length codes with extra bits, distances in two parts.
#include "zel/lzss_huffman_coder.h"

#include <cstring>

#include "zel/lzss_format.h"
#include "zel/lzss_huffman_decode_table.h"
#include "zel/lzss_huffman_tree_leaf_count.h"
#include "zel/lzss_output_window.h"

namespace Zel {
namespace {

using namespace LZSSFormat;

constexpr int32_t kPathCapacity = 2 * kMainTreeLeaves;
static_assert(kMainTreeLeaves <= LZSSHuffmanTree::kMostSymbols);

// A tree as the decoder drives it, with its table of kTableBits. The decode
// loop also keeps, in a register, how many symbols the tree can count before
// its root reaches the rebuild count, so that the common case tests that
// counter instead of the root and whether the table must be built anew.
// Table and counter are set again after every symbol of the slow walk, the
// only one that can rebuild the tree.
template <int kTableBits>
struct DecodingTree {
    using Table = LZSSHuffmanDecodeTable<kTableBits>;

    explicit DecodingTree(LZSSHuffmanTree& decoded) : tree(decoded), table(decoded) {}
    void Resync(int32_t& untilRebuild)
    {
        table.Refresh();
        untilRebuild = tree.SymbolsBeforeRebuild();
        root = tree.CountingNodes() + tree.Root();
    }

    LZSSHuffmanTree& tree;
    Table table;
    // The root's record, counted by every symbol. The counts are stored
    // through the same kind of integer as the tree's root position, which
    // would otherwise be read again for every symbol.
    LZSSHuffmanTree::Node* root = nullptr;
};

// The tables' widths. Most of the position tree's symbols that a table as
// wide as the main tree's leaves to a walk lie one level below it (far
// distances spread over many symbols of much the same count): the walk, for
// a fraction of the symbols, costs more in guesses the processor gets wrong
// than the wider table costs in mending. A level more costs more mending
// than it saves.
constexpr int kMainTableBits = 6;
constexpr int kPositionTableBits = 7;

// Counts the symbol along the table's path for the next bits and, below the
// table, walks on two levels per load counting the nodes it passes (the
// tree's update when nothing moves, see CountOnTheWay); returns the leaf's
// symbol, -1 when the input ends on the way. The caller refills the window
// once per token, before its main-tree symbol: 56 bits then are more than a
// token of these frequencies takes, so the test for bits is almost never
// taken; near the end of the input, and before a rebuild, the walk goes a
// bit at a time and the update follows it. Inlined into the decode loop so
// that the bit window stays in registers. The table is read through `ahead`,
// the window as it was before the caller last refilled it: a refill adds
// bits above those already there, so while it held the table's bits they
// are the same, and the read need not wait for the refill.
// With kDeepLeavesMove (the main tree: in flat data its deep leaves sit in
// long runs of equal counts, and most of them move when counted), a walk
// below the table counts nothing and notes no path: the update climbs from
// the leaf, or from where it goes when it moves, since the counts of its
// path down would all be taken back.
template <bool kDeepLeavesMove, int kTableBits>
[[gnu::always_inline]] inline int32_t DecodeSymbol(LZSSBitReader& reader, LZSSBitReader::Bits& bits,
                                                   LZSSBitReader::Bits ahead, DecodingTree<kTableBits>& decoding,
                                                   int32_t& untilRebuild)
{
    using Node = LZSSHuffmanTree::Node;
    using Table = typename DecodingTree<kTableBits>::Table;
    constexpr int32_t kLeaf = LZSSHuffmanTree::kLeafBit;
    LZSSHuffmanTree& tree = decoding.tree;
    Table& table = decoding.table;
    Node* nodes = tree.CountingNodes();
    uint16_t path[LZSSHuffmanTree::kPathCapacity];
    int depth = 0;
    // The inner node the walk below the table has reached, if it started.
    const Node* node = nullptr;
    // Both tests at once: neither difference is negative.
    if (((untilRebuild - 1) | (ahead.available - kTableBits)) >= 0) [[likely]] {
        --untilRebuild;
        const typename Table::Entry& entry = table.Lookup(ahead.buffer);
        int32_t stays = -1;
        // The table's levels are counted ahead unless a deep leaf may be
        // counted up from where it moves instead (see below).
        const auto countTable = [&] {
#pragma GCC unroll 16
            for (int i = 0; i < kTableBits; ++i)
                stays &= LZSSHuffmanTree::CountOnTheWay(entry.records[i]);
        };
        if constexpr (!kDeepLeavesMove)
            countTable();
        const int32_t reached = table.ReachedAt(ahead.buffer);
        depth = table.LengthAt(ahead.buffer);
        bits.Skip(depth);
        if (reached & kLeaf) [[likely]] {
            if constexpr (kDeepLeavesMove)
                countTable();
            if (stays < 0) [[likely]] {
                ++decoding.root->frequency;
                return reached & ~kLeaf;
            }
            // The whole record at once: the padding past the path is never read.
            memcpy(path, entry.path, sizeof(entry.path));
            tree.FinishCountedWalk(path, depth, false);
            return reached & ~kLeaf;
        }
        // An entry goes on below the table only when all its levels are
        // inner nodes, so its last record has a fixed place: the walk below
        // waits on that record alone, not on the entry's length first.
        node = entry.records[kTableBits - 1];
        if constexpr (!kDeepLeavesMove)
            memcpy(path, entry.path, sizeof(entry.path));
        const auto pass = [&](int32_t position) {
            if constexpr (!kDeepLeavesMove) {
                path[depth++] = uint16_t(position);
                stays &= LZSSHuffmanTree::CountOnTheWay(nodes, position);
            }
        };
        int32_t symbol = -1;
        int32_t leaf = 0;
        while (bits.available >= 2 && (kDeepLeavesMove || depth <= LZSSHuffmanTree::kPathCapacity - 2)) {
            const uint32_t two = bits.PeekTwo();
            const int32_t first = node->child + int32_t(two & 1);
            const int32_t below = node->below[two & 1];
            pass(first);
            if (below & kLeaf) {
                bits.Skip(1);
                symbol = below & ~kLeaf;
                leaf = first;
                break;
            }
            const int32_t second = below + int32_t(two >> 1);
            pass(second);
            bits.Skip(2);
            node = &nodes[second];
            const int32_t child = node->child;
            if (child & kLeaf) {
                // Read before the update, which may move the leaf's content.
                symbol = child & ~kLeaf;
                leaf = second;
                break;
            }
        }
        if (symbol >= 0) [[likely]] {
            if constexpr (kDeepLeavesMove)
                tree.CountUpFromLeaf(leaf);
            else
                tree.FinishCountedWalk(path, depth, stays < 0);
            return symbol;
        }
        if constexpr (!kDeepLeavesMove)
            tree.UncountWalk(path, depth);
    }
    // Few bits left, a path longer than the record or a rebuild due: one
    // level at a time, counted up through the parent links.
    int32_t position = node ? int32_t(node - nodes) : tree.Root();
    int32_t entry = nodes[position].child;
    do {
        if (bits.available == 0) {
            bits = reader.Refill(bits);
            if (bits.available == 0)
                return -1;
        }
        position = entry + bits.Take();
        entry = nodes[position].child;
    } while ((entry & kLeaf) == 0);
    tree.UpdateLeafOutOfLine(position);
    decoding.Resync(untilRebuild);
    return entry & ~kLeaf;
}

}  // namespace

LZSSHuffmanEncoder::LZSSHuffmanEncoder(LZSSByteWriter& out, int windowCode, LZSSHuffmanTree& mainTree,
                                       LZSSHuffmanTree& positionTree)
    : out_(out), bits_(out), rawBits_(kWindows[windowCode].rawBits), main_(mainTree), position_(positionTree)
{
    main_.Start(kMainTreeLeaves);
    position_.Start(kWindows[windowCode].positionSymbols);
}

void LZSSHuffmanEncoder::PutSymbol(LZSSHuffmanTree& tree, int32_t symbol)
{
    uint8_t path[kPathCapacity];
    const int32_t count = tree.Path(symbol, path, kPathCapacity);
    for (int32_t i = 0; i < count; ++i)
        bits_.PutBits(path[i], 1);
    tree.Update(symbol);
}

bool LZSSHuffmanEncoder::Literals(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        PutSymbol(main_, bytes[i]);
    return !out_.Failed();
}

bool LZSSHuffmanEncoder::Match(int length, int distance)
{
    const int value = length - kMinimumMatch;
    const int code = LengthCodeOf(value);
    PutSymbol(main_, kLengthCodeSymbol + code);
    bits_.PutBits(uint32_t(value - kLengthBase[code]), kLengthExtraBits[code]);
    PutSymbol(position_, distance >> rawBits_);
    bits_.PutBits(uint32_t(distance), rawBits_);
    return !out_.Failed();
}

bool LZSSHuffmanEncoder::Finish()
{
    PutSymbol(main_, kEndSymbol);
    bits_.Finish();
    return !out_.Failed();
}

namespace {

// The token loop of one window code: its raw distance bits are a constant,
// not a count the loop keeps in memory for want of registers.
template <int kWindowCode>
bool DecodeTokens(LZSSBitReader& reader, DecodingTree<kMainTableBits>& main, DecodingTree<kPositionTableBits>& position,
                  LZSSOutputWindow& out)
{
    constexpr int kRawBits = kWindows[kWindowCode].rawBits;
    LZSSBitReader::Bits bits;
    int32_t mainUntilRebuild = 0;
    int32_t positionUntilRebuild = 0;
    main.Resync(mainUntilRebuild);
    position.Resync(positionUntilRebuild);
    LZSSOutputWindow::Cursor cursor = out.Open();
    const auto finish = [&](bool result) {
        out.Close(cursor);
        return result;
    };
    while (true) {
        const LZSSBitReader::Bits ahead = bits;
        bits = reader.Refill(bits);
        const int32_t symbol = DecodeSymbol<true>(reader, bits, ahead, main, mainUntilRebuild);
        // Unsigned, the end of the input (-1) falls with the symbols that
        // are no length code, each kind of token then taking one test.
        if (uint32_t(symbol) < uint32_t(kLengthCodeSymbol)) {
            if (!out.Literal(cursor, uint8_t(symbol)))
                return finish(false);
            continue;
        }
        const uint32_t code = uint32_t(symbol - kLengthCodeSymbol);
        if (code >= uint32_t(kLengthCodes)) [[unlikely]]
            return finish(symbol == kEndSymbol);
        // A read that finds the input ended gives -1, and the reads after it
        // touch nothing but the trees of a stream already lost, so the three
        // are tested once.
        const int32_t extra = reader.GetBits(bits, kLengthExtraBits[code]);
        const int32_t high = DecodeSymbol<false>(reader, bits, bits, position, positionUntilRebuild);
        const int32_t low = reader.GetBits(bits, kRawBits);
        if ((extra | high | low) < 0)
            return finish(false);
        const size_t distance = (size_t(high) << kRawBits) | size_t(low);
        if (!out.Copy(cursor, distance, size_t(kLengthBase[code] + extra + kMinimumMatch)))
            return finish(false);
    }
}

}  // namespace

bool DecodeHuffmanStream(IOReadCursor& in, int windowCode, LZSSHuffmanTree& mainTree, LZSSHuffmanTree& positionTree,
                         LZSSOutputWindow& out)
{
    mainTree.Start(kMainTreeLeaves);
    positionTree.Start(kWindows[windowCode].positionSymbols);
    LZSSBitReader reader(in);
    DecodingTree<kMainTableBits> main(mainTree);
    DecodingTree<kPositionTableBits> position(positionTree);
    static_assert(kWindowCodes == 3);
    if (windowCode == 0)
        return DecodeTokens<0>(reader, main, position, out);
    if (windowCode == 1)
        return DecodeTokens<1>(reader, main, position, out);
    return DecodeTokens<2>(reader, main, position, out);
}

}  // namespace Zel
