// The decoder's table over the adaptive tree's top levels: each run of first bits gives its path and where it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zel/lzss_huffman_tree.h"

namespace Zel {

// What the tree asks of a decode table whatever its width: whether a
// position lies on the table's paths, and to mend them through a position
// whose content was exchanged.
class LZSSHuffmanTablePaths {
public:
    LZSSHuffmanTablePaths(const LZSSHuffmanTablePaths&) = delete;
    LZSSHuffmanTablePaths& operator=(const LZSSHuffmanTablePaths&) = delete;

    // Whether the position lies on the table's paths now. A position that
    // left them keeps its old depth and code, which no longer lead to it.
    bool Holds(int32_t position) const
    {
        const int depth = depthOf_[size_t(position)];
        if (depth == 0)
            return false;
        uint16_t passed;
        memcpy(&passed, paths_ + size_t(codeOf_[size_t(position)]) * pathStride_ + size_t(depth - 1) * sizeof(passed),
               sizeof(passed));
        return passed == position;
    }
    // Whether the position may lie on the table's paths: false for most
    // positions below the table, at the cost of one byte read.
    bool MayHold(int32_t position) const { return depthOf_[size_t(position)] != 0; }
    // Refills the entries through a position whose content was exchanged.
    virtual void Mend(const LZSSHuffmanTree& tree, int32_t position) = 0;

protected:
    LZSSHuffmanTablePaths() = default;
    ~LZSSHuffmanTablePaths() = default;

    // Per position on the paths: its depth (0 for none) and its bits.
    std::vector<uint8_t> depthOf_;
    std::vector<uint16_t> codeOf_;
    // Where the entries' paths lie, a stride apart, so Holds needs no width.
    const uint8_t* paths_ = nullptr;
    size_t pathStride_ = 0;
};

// Indexed by the next kWidth input bits (the first bit lowest). An entry
// holds the positions from a child of the root down to a leaf or to the
// node reached after kWidth levels, padded with the tree's spare records, so
// that counting a symbol on the way down is a fixed run of kWidth steps with
// no test for the path's end. Counts never change the paths; an exchange
// does, at its two positions, and the tree has the table mend the entries
// through them. Attached to one tree while it decodes. The width suits the
// tree: one wider than most of its symbols costs an exchange more entries
// to mend, one narrower a walk below it whose outcome the processor keeps
// guessing wrong.
template <int kWidth>
class LZSSHuffmanDecodeTable final : public LZSSHuffmanTablePaths {
public:
    static constexpr int kBits = kWidth;
    static constexpr uint32_t kMask = (1u << kBits) - 1u;
    static_assert(kBits <= LZSSHuffmanTree::kSpares);
    // The walk hands the update a path at least this long.
    static_assert(kBits >= LZSSHuffmanTree::kPaddedPath);

    // The positions of an index's path, also as the records themselves,
    // which spares the decoder an address sum per level. The records stay
    // where they are until the tree starts again, which builds the table
    // anew. What the decoder waits on first, the path's length and the
    // child entry at its end, is kept apart (see LengthAt).
    struct Entry {
        uint16_t path[kBits];
        LZSSHuffmanTree::Node* records[kBits];
    };

    explicit LZSSHuffmanDecodeTable(LZSSHuffmanTree& tree) : tree_(tree)
    {
        paths_ = reinterpret_cast<const uint8_t*>(entries_) + offsetof(Entry, path);
        pathStride_ = sizeof(Entry);
        tree_.Attach(this);
    }
    ~LZSSHuffmanDecodeTable() { tree_.Attach(nullptr); }

    // Builds the table when the tree was started or rebuilt since.
    void Refresh()
    {
        if (tree_.ShapeChanged()) [[unlikely]]
            Build();
    }
    const Entry& Lookup(uint64_t bits) const { return entries_[bits & kMask]; }
    // The number of positions on the index's path: where the next symbol
    // starts waits on it alone, so it is read straight from bytes indexed
    // by the bits, not from the entry.
    int LengthAt(uint64_t bits) const { return lengths_[bits & kMask]; }
    // The child entry of the path's last position: a symbol with the leaf
    // bit, or where the walk goes on below the table. What the decoder does
    // next waits on it, so it too is kept apart.
    int32_t ReachedAt(uint64_t bits) const { return reached_[bits & kMask]; }

    void Mend(const LZSSHuffmanTree& tree, int32_t position) override;

private:
    void Build();
    void Fill(const LZSSHuffmanTree& tree, Entry& prefix, int depth, int32_t reached, uint32_t code);

    LZSSHuffmanTree& tree_;
    Entry entries_[1u << kBits];
    uint8_t lengths_[1u << kBits];
    int32_t reached_[1u << kBits];
};

}  // namespace Zel
