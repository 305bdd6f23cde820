// The decode table over the adaptive tree's top levels: built from the root, mended where an exchange changed a path.
#include "zel/lzss_huffman_decode_table.h"

namespace Zel {

template <int kWidth>
void LZSSHuffmanDecodeTable<kWidth>::Build()
{
    tree_.ShapeRead();
    depthOf_.assign(size_t(tree_.Root()) + 1, 0);
    codeOf_.assign(size_t(tree_.Root()) + 1, 0);
    Entry start;
    for (int i = 0; i < kBits; ++i)
        start.path[i] = uint16_t(tree_.Spare(i));
    Fill(tree_, start, 0, tree_.Child(tree_.Root()), 0);
}

template <int kWidth>
void LZSSHuffmanDecodeTable<kWidth>::Mend(const LZSSHuffmanTree& tree, int32_t position)
{
    // The entries through the position keep their paths down to it; only
    // what lies below it is walked again, entry by entry, the bits past the
    // position's own choosing the way.
    const int depth = depthOf_[size_t(position)];
    const uint32_t code = codeOf_[size_t(position)];
    LZSSHuffmanTree::Node* const records = tree_.CountingNodes();
    for (uint32_t index = code; index <= kMask; index += 1u << depth) {
        Entry& entry = entries_[index];
        int32_t reached = tree.Child(position);
        int level = depth;
        for (; level < kBits && !(reached & LZSSHuffmanTree::kLeafBit); ++level) {
            const int32_t below = reached + int32_t((index >> level) & 1u);
            depthOf_[size_t(below)] = uint8_t(level + 1);
            codeOf_[size_t(below)] = uint16_t(index & ((2u << level) - 1u));
            entry.path[level] = uint16_t(below);
            entry.records[level] = records + below;
            reached = tree.Child(below);
        }
        lengths_[index] = uint8_t(level);
        reached_[index] = reached;
        for (; level < kBits; ++level) {
            entry.path[level] = uint16_t(tree.Spare(level));
            entry.records[level] = records + tree.Spare(level);
        }
    }
}

// `prefix` holds the path of the first `depth` bits, `code`, which ends at
// the child entry `reached`; it goes on while that is an inner node and
// levels are left.
template <int kWidth>
void LZSSHuffmanDecodeTable<kWidth>::Fill(const LZSSHuffmanTree& tree, Entry& prefix, int depth, int32_t reached,
                                          uint32_t code)
{
    if ((reached & LZSSHuffmanTree::kLeafBit) || depth == kBits) {
        for (int i = 0; i < kBits; ++i)
            prefix.records[i] = tree_.CountingNodes() + prefix.path[i];
        for (uint32_t index = code; index <= kMask; index += 1u << depth) {
            entries_[index] = prefix;
            lengths_[index] = uint8_t(depth);
            reached_[index] = reached;
        }
        return;
    }
    for (int32_t bit = 0; bit < 2; ++bit) {
        const int32_t position = reached + bit;
        const uint32_t next = code | uint32_t(bit) << depth;
        depthOf_[size_t(position)] = uint8_t(depth + 1);
        codeOf_[size_t(position)] = uint16_t(next);
        prefix.path[depth] = uint16_t(position);
        Fill(tree, prefix, depth + 1, tree.Child(position), next);
    }
    prefix.path[depth] = uint16_t(tree.Spare(depth));
}

// The main tree's width and the position tree's (see the coder).
template class LZSSHuffmanDecodeTable<6>;
template class LZSSHuffmanDecodeTable<7>;

}  // namespace Zel
