// The adaptive tree's update from a leaf the decoder reached below its table, inlined into the decode loop.
#pragma once

#include <cstdint>

#include "zel/lzss_huffman_decode_table.h"
#include "zel/lzss_huffman_tree.h"

namespace Zel {

// Most symbols of flat data end here, one call each: inlined, the update
// saves the call and the saving and restoring of the registers the climb
// uses, and the loop schedules the trade's loads with its own work.
inline void LZSSHuffmanTree::CountUpFromLeaf(int32_t position)
{
    Node* const nodes = nodes_.data();
    // A leaf that stays below its next position is the last node of its
    // count already: it trades places with itself, which the trade below
    // does as well as a real one. In flat data a leaf stays or moves as
    // the dice fall, and a branch on it is guessed wrong a third of the
    // time; choosing the place costs a select instead.
    // Otherwise the leaf's count is not raised: it takes the place of the
    // last node of its own count, which it keeps there. Nothing has changed
    // yet, so the nodes are sorted and a note at or below the leaf, whose
    // next position has its count too, fails the note's own test; and every
    // note lies below the root (see Start).
    const uint32_t smaller = nodes[position].frequency;
    const bool stays = LeafStays(nodes + position);
    uint16_t& noted = blockEnds_[smaller & (kBlockEnds - 1)];
    int32_t last = noted;
    const bool found = (nodes[last].frequency == smaller) & (nodes[last + 1].frequency != smaller);
    if (!(stays | found)) [[unlikely]] {
        // The root's count is above any other's, so it stops the search.
        last = position + 2;
        while (nodes[last].frequency <= smaller)
            ++last;
        --last;
    }
    // Written as a mask, which the compiler keeps as arithmetic: as a
    // choice it became the very branch this avoids.
    last ^= (last ^ position) & -int32_t(stays);
    // Either way the block of the old count now ends just below the place
    // (a leaf that stays at the bottom leaves a note that fails its test).
    noted = uint16_t(last > 0 ? last - 1 : 0);
    Node& leaf = nodes[position];
    Node& other = nodes[last];
    const uint16_t symbol = leaf.child;
    const uint16_t displaced = other.child;
    if (!(displaced & kLeafBit) || (table_ && table_->MayHold(last))) [[unlikely]]
        return ExchangeLeafAndClimb(position, last);
    // Two leaves of one count trade their symbols, the only change of
    // shape; of the counts only the other place's rises.
    const uint32_t parent = uint32_t(other.parent);
    const uint32_t grandparent = other.grandparent;
    const uint32_t leafParent = uint32_t(leaf.parent);
    other.frequency = smaller + 1;
    leaf.child = displaced;
    other.child = symbol;
    leafPosition_[size_t(symbol & ~kLeafBit)] = last;
    leafPosition_[size_t(displaced & ~kLeafBit)] = position;
    RecordAt(nodes, leafParent)->below[position & 1] = displaced;
    RecordAt(nodes, parent)->below[last & 1] = symbol;
    Climb(parent, grandparent);
}

}  // namespace Zel
