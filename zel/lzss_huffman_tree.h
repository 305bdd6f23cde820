// The adaptive Huffman tree of LZSS levels 7-9: nodes kept sorted by frequency, updated after every symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zel {

class LZSSHuffmanTablePaths;

// A tree of N leaves (the symbol count rounded up to even) and 2N - 1 nodes
// held by position; the root is the last position. A leaf's child entry is
// its symbol with kLeafBit set; an inner node's is the position of its first
// child, the second following it. The start and the rebuild pair children
// from position 0 up and an exchange moves whole entries, so a first child's
// position is even and a position's lowest bit tells which child it is.
// Encoder and decoder run the same updates, so the tree's exact shape after
// every symbol is part of the stream format.
class LZSSHuffmanTree {
public:
    static constexpr int32_t kLeafBit = 0x8000;
    // Child entries and grandparent links are 16-bit (positions, symbols
    // with kLeafBit, byte offsets of records): trees of this many symbols
    // at most, far more than LZSS streams use.
    static constexpr int kMostSymbols = 2000;
    // The tree is halved when the root's frequency reaches this.
    static constexpr uint32_t kRebuildFrequency = 0x8000;

    // Everything the decode walk and the update touch at one position sits
    // in one record, so each level of the tree costs one cache line, not
    // three. The parent belongs to the position, not to what it holds; the
    // child entries of an inner node's two children ride along with it (they
    // move with the node), so the walk descends two levels per load. The
    // parent is kept as the byte offset of its record, which a climb adds to
    // the records' start as it loads the next one: the climb waits on one
    // load per level, not on a load and the scaling of a position. The
    // parent's own parent link rides along too (the grandparent, like the
    // parent, belongs to the position), so a climb past a parent that stays
    // goes up two levels per load. The root's children take the root as
    // their grandparent, where every climb stops.
    struct Node {
        uint32_t frequency;
        uint16_t child;
        uint16_t grandparent;
        int32_t parent;
        uint16_t below[2];
    };
    static constexpr int kNodeShift = 4;
    static_assert(sizeof(Node) == size_t(1) << kNodeShift);
    static int32_t OffsetOf(int32_t position) { return position << kNodeShift; }
    // Negative links (the root's, a free place's) stay negative.
    static int32_t PositionAt(int32_t offset) { return offset >> kNodeShift; }
    // Longest root-to-leaf path the decoder records for the update. Sorted
    // frequencies below kRebuildFrequency keep real paths far shorter; a
    // longer one is simply not recorded.
    static constexpr int kPathCapacity = 64;
    // A counted walk's path always holds at least this many positions, the
    // ones past its depth being spares counted by the same walk, so that
    // taking back its first counts is a fixed run of steps.
    static constexpr int kPaddedPath = 6;

    // A tree of `symbols` leaves (at most kMostSymbols), each counted once.
    void Start(int symbols);
    void Release();
    bool IsStarted() const { return !nodes_.empty(); }

    int32_t Leaves() const { return leaves_; }
    int32_t Root() const { return root_; }
    int32_t Child(int32_t position) const { return nodes_[size_t(position)].child; }
    uint32_t Frequency(int32_t position) const { return nodes_[size_t(position)].frequency; }
    int32_t Parent(int32_t position) const { return PositionAt(nodes_[size_t(position)].parent); }
    int32_t LeafOf(int32_t symbol) const { return leafPosition_[size_t(symbol)]; }
    // The node records, for the decoder's walk from the root.
    const Node* Nodes() const { return nodes_.data(); }

    // The decoder counts the nodes as it walks down, ahead of the update.
    // That is the update exactly when no node on the path moves: with no
    // move below it, a node moves only when its count reaches the one of
    // the next position, which is never one of its descendants (they lie
    // below it) and, when it is an ancestor, is strictly larger anyway. So
    // the walk notes whether each node stays below its next position, and
    // when one does not, FinishCountedWalk carries on the proper update from
    // the deepest such node: the nodes below it were counted right, the
    // ones above it are taken back and counted again along the parent
    // links, since a move changes which nodes lie above. Not when the next
    // symbol must rebuild the tree first: every symbol counts the root
    // once, so this many more symbols can be counted before that.
    int32_t SymbolsBeforeRebuild() const
    {
        const uint32_t root = nodes_[size_t(root_)].frequency;
        return root < kRebuildFrequency ? int32_t(kRebuildFrequency - root) : 0;
    }
    Node* CountingNodes() { return nodes_.data(); }
    // Counts the node at `position` on the way down. The result is negative
    // when the node stays below its next position (its count was smaller),
    // so a walk notes whether all stay with one AND of the results, where a
    // comparison would take a flag and an AND. Counts stay far below 2^31.
    static int32_t CountOnTheWay(Node* nodes, int32_t position) { return CountOnTheWay(&nodes[position]); }
    // The same for the node record `node`.
    static int32_t CountOnTheWay(Node* node)
    {
        const uint32_t count = node[0].frequency;
        node[0].frequency = count + 1;
        return int32_t(count - node[1].frequency);
    }
    // Whether a leaf reached but not counted yet stays below its next
    // position when counted.
    static bool LeafStays(const Node* leaf) { return leaf[0].frequency < leaf[1].frequency; }
    // The update from a leaf the decoder reached below its table, nothing
    // counted on the way. Most such leaves move. Defined in
    // lzss_huffman_tree_leaf_count.h, for the decode loop alone.
    [[gnu::always_inline]] inline void CountUpFromLeaf(int32_t position);
    void FinishCountedWalk(const uint16_t* path, int depth, bool nothingMoves)
    {
        if (nothingMoves) [[likely]] {
            ++nodes_[size_t(root_)].frequency;
            return;
        }
        FinishMovingWalk(path, depth);
    }
    // Takes back the counts of the first `depth` nodes of a walk.
    void UncountWalk(const uint16_t* path, int depth)
    {
        Node* nodes = nodes_.data();
        for (int i = 0; i < depth; ++i)
            --nodes[path[i]].frequency;
    }

    // The bits from the root to the symbol's leaf, first bit first, stored in
    // `bits`; returns how many (0 for a symbol out of range).
    int32_t Path(int32_t symbol, uint8_t* bits, int32_t capacity) const;
    // Counts the symbol once, keeping the nodes sorted; rebuilds first when
    // the root's frequency has reached kRebuildFrequency.
    void Update(int32_t symbol)
    {
        if (symbol < 0 || symbol >= leaves_)
            return;
        UpdateLeaf(leafPosition_[size_t(symbol)]);
    }
    // The same for the leaf at `position` (a leaf the decoder just reached),
    // which saves looking the symbol's leaf up again.
    void UpdateLeaf(int32_t position)
    {
        if (nodes_[size_t(root_)].frequency >= kRebuildFrequency) [[unlikely]]
            position = RebuildKeeping(position);
        Climb(uint32_t(OffsetOf(position)), uint32_t(nodes_[size_t(position)].parent));
    }
    // The same kept out of line, for the decoder's rare walk a bit at a
    // time, which would otherwise crowd the decode loop.
    void UpdateLeafOutOfLine(int32_t position);
    // For tests: every link agrees, frequencies are sorted and add up.
    bool CheckConsistency() const;

    // A decode table over the tree's top levels copies child entries of
    // positions. It hears of every exchange, before and after, to mend the
    // paths through the two positions, and is built anew after a rebuild or
    // a new start, which ShapeChanged reports until ShapeRead.
    void Attach(LZSSHuffmanTablePaths* table)
    {
        table_ = table;
        shapeChanged_ = true;
    }
    bool ShapeChanged() const { return shapeChanged_; }
    void ShapeRead()
    {
        shapeChanged_ = false;
        ResetSpare();
    }
    // Records past the root that count like nodes but always stay below
    // their next ones, so a fixed-length walk can pad a shorter path with
    // them: one per step, so that no record is counted twice in a symbol
    // and steps of one symbol do not wait on each other's counts. Their
    // counts start over at every rebuild, long before they could wrap.
    static constexpr int kSpares = 16;
    // The record right past the root, whose count stays 0 (see Climb).
    static constexpr int kPastRoot = 1;
    // The count past each spare: above any count, and still a positive
    // difference from one.
    static constexpr uint32_t kSpareCeiling = 0x7fffffff;
    int32_t Spare(int step) const { return root_ + 1 + kPastRoot + 2 * step; }

private:
    // Counts the node whose record lies at byte offset `at`, whose parent
    // lies at `next`, and every node above it, moving nodes up past smaller
    // ones. Every parent chain of a started tree ends at the root, whatever
    // symbols the input names, so the climb looks for the root alone, and
    // only where a node would move. Each node's grandparent link gives the
    // node two levels up, so the climb waits on one load per two levels:
    // the next node was read a step before. Offsets are never negative here
    // (the climb stops at the root, the only negative link), so they index
    // the records as they are, without a widening step per level. A move
    // leaves through a tail call that climbs on from where the node went,
    // so the climb holds nothing across a call and saves none of its
    // caller's registers: most climbs move no node. Two levels a turn, so
    // that the two links need no copying from one turn to the next.
    [[gnu::always_inline]] void Climb(size_t at, size_t next)
    {
        Node* const nodes = nodes_.data();
        uint32_t count;
        // The record past the root never counts, so the root stops this
        // loop too, and a level that stays costs no test for the root.
        while (true) {
            Node* node = RecordAt(nodes, at);
            count = node->frequency + 1;
            node->frequency = count;
            if (node[1].frequency < count)
                break;
            const size_t above = node->grandparent;
            node = RecordAt(nodes, next);
            count = node->frequency + 1;
            node->frequency = count;
            if (node[1].frequency < count) {
                at = next;
                next = above;
                break;
            }
            at = above;
            next = node->grandparent;
        }
        // The root's children name the root as their grandparent, so the
        // climb reaches the root with both links on it, where any other
        // node's parent lies above it: the root needs no look-up of its own.
        if (at != next)
            MoveAndClimb(at, count);
    }
    // Moves the node at byte offset `at`, just counted up to `count`, and
    // climbs on from its new place.
    [[gnu::noinline]] void MoveAndClimb(size_t at, uint32_t count);
    // CountUpFromLeaf's exchange of its leaf with an inner node or a
    // position that may lie on the table's paths, and the climb after it.
    [[gnu::noinline]] void ExchangeLeafAndClimb(int32_t position, int32_t last);
    // The record at a byte offset from the records' start, as parent links
    // hold it.
    static Node* RecordAt(Node* nodes, size_t offset)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<char*>(nodes) + offset);
    }
    // The same from a node already counted.
    void ClimbFrom(int32_t position);
    // Finds the deepest node of the counted walk that must move (after
    // the walk, its count is above its next position's: a next position on
    // the path is an ancestor and larger still) and updates from there.
    // `path` holds at least kPaddedPath positions.
    void FinishMovingWalk(const uint16_t* path, int depth);
    void Rebuild();
    void ResetSpare();
    // Fills every inner node's copy of its children's entries.
    void FillBelow();
    // Rebuilds and returns where the leaf at `position` went.
    int32_t RebuildKeeping(int32_t position);
    // Exchanges the node at `position`, just counted up to `count`, with the
    // last node of smaller frequency; returns that node's position.
    int32_t MoveUp(int32_t position, uint32_t count);
    // Swaps the contents of two positions and mends the links into them.
    void Exchange(int32_t a, int32_t b);
    void PointChildrenAt(int32_t position);
    // Points the grandparent links below the node at `position` (its
    // children's and grandchildren's) at the right places.
    void PointGrandchildrenAt(int32_t position);
    // Sets every grandparent link from the parent links.
    void FillGrandparents();
    bool IsLeafAt(int32_t position) const { return (nodes_[size_t(position)].child & kLeafBit) != 0; }

    int32_t leaves_ = 0;
    int32_t root_ = -1;
    std::vector<Node> nodes_;
    std::vector<int32_t> leafPosition_;
    // Where the block of nodes with a count ended, by the count's low bits.
    static constexpr uint32_t kBlockEnds = 1024;
    uint16_t blockEnds_[kBlockEnds] = {};
    LZSSHuffmanTablePaths* table_ = nullptr;
    bool shapeChanged_ = true;
};

}  // namespace Zel
