// KorvelInfluenceMesh: building and linking bones, the bind pose, and the skin update on the display or in software.
#include "mesh/influence_mesh.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mesh/indexed_mesh_lod_definition.h"

namespace {

// Builds a bone's local transform from a rotation and a translation only. A node's scale is not
// part of it; SkinBone applies that scale to the bone's own skin.
Zel::Matrix4 LocalMatrix(const InfluenceBone& bone)
{
    // A bound bone follows its node's current placement; an unbound one stays at rest.
    if (bone.node)
        return Zel::Matrix4::FromRotationTranslation(bone.node->orientation, bone.node->position);
    return Zel::Matrix4::FromRotationTranslation(bone.restOrientation, bone.restPosition);
}

// Makes a bone with no levels, no node and no children. The build methods add the levels, and
// LinkBones adds the children. The rest orientation is a quaternion taken from the definition's
// orientation matrix.
InfluenceBone MakeBone(const InfluenceDefinition& definition)
{
    InfluenceBone bone;
    bone.name = definition.name;
    bone.parent = definition.parent;
    memcpy(bone.restPosition, definition.position, sizeof bone.restPosition);
    Zel::QuaternionFromMatrix(definition.orientation, bone.restOrientation);
    return bone;
}

}  // namespace

std::unique_ptr<Zel::ParticleBone> CopyBoneTree(const Zel::ParticleBone& bone)
{
    // Copies one bone's own fields and its frame position and orientation, so the copy starts in
    // the source's current pose.
    const auto copyOne = [](const Zel::ParticleBone& from) {
        auto copy = std::make_unique<Zel::ParticleBone>();
        copy->name = from.name;
        memcpy(copy->position, from.position, sizeof copy->position);
        memcpy(copy->orientation, from.orientation, sizeof copy->orientation);
        memcpy(copy->boundsMin, from.boundsMin, sizeof copy->boundsMin);
        memcpy(copy->boundsMax, from.boundsMax, sizeof copy->boundsMax);
        copy->nodeType = from.nodeType;
        copy->scaleLock = from.scaleLock;
        memcpy(copy->scale, from.scale, sizeof copy->scale);
        copy->SetFramePosition(from.GetFramePosition());
        copy->SetFrameOrientation(from.GetFrameOrientation());
        return copy;
    };
    // Without recursion: a skeleton may be one long chain. Each bone's copies
    // of its children are added together, in their order.
    std::unique_ptr<Zel::ParticleBone> top = copyOne(bone);
    // Each entry pairs a source bone with its copy. Popping from the back visits subtrees in
    // reverse, but each bone's children are added in one loop, so they keep the source's order
    // under their copy.
    std::vector<std::pair<const Zel::ParticleBone*, Zel::ParticleBone*>> pending{{&bone, top.get()}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const Zel::ParticleBone* child : from->children)
            pending.emplace_back(child, to->Add(copyOne(*child)));
    }
    return top;
}

void KorvelInfluenceMesh::AssignBoneMatrices(uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks) const
{
    // Stops at the smaller of chunkCount and the array's size, so a count larger than the array
    // ends at the array's end.
    for (uint32_t c = 0; c < chunkCount && c < chunks.Size(); ++c)
        AssignBoneMatrices(*chunks[c]);
}

void KorvelInfluenceMesh::AssignBoneMatrices(Zel::GeometryChunk& chunk) const
{
    // A chunk with no influence-matrix slots is not skinned on the display and is left alone.
    if (chunk.GetInfluenceMatrices().empty())
        return;
    // Slot b points at bone b's skin, so later writes to skin reach the chunk without assigning
    // again. The pointers hold only while bones_ is not rebuilt or resized.
    for (size_t b = 0; b < bones_.size(); ++b)
        chunk.AssignInfluenceMatrix(static_cast<int>(b), &bones_[b].skin);
}

void KorvelInfluenceMesh::BuildFromDefinition(const std::vector<InfluenceDefinition>& bones, bool hardware,
                                              uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>* chunks)
{
    bones_.clear();
    frameStamps_.clear();
    // Each definition gives one bone with exactly one level. A display level keeps no sets,
    // because its skin is done by matrices; a software level copies the definition's entries. Each
    // bone adds one zero stamp, so the first UpdateSkin of any non-zero frame runs.
    for (const InfluenceDefinition& definition : bones) {
        InfluenceBone bone = MakeBone(definition);
        InfluenceBone::Level level;
        level.hardware = hardware;
        if (!hardware)
            level.sets = definition.entries;
        bone.levels.push_back(std::move(level));
        bones_.push_back(std::move(bone));
        frameStamps_.push_back(0);
    }
    // The bones are all in place: their skin matrices keep their addresses.
    if (hardware && chunks)
        AssignBoneMatrices(chunkCount, *chunks);
    // Runs after all bones are pushed. It also resets root_, which every skin update and the bind
    // pose start from.
    LinkBones();
}

void KorvelInfluenceMesh::BuildFromLODDefinition(
    const std::vector<InfluenceDefinition>& bones,
    const std::vector<std::vector<std::vector<InfluenceChunkWeights>>>& levelWeights,
    const std::vector<MeshLODRecord>& records)
{
    bones_.clear();
    frameStamps_.clear();
    for (size_t b = 0; b < bones.size(); ++b) {
        InfluenceBone bone = MakeBone(bones[b]);
        // Level l of every bone belongs to record l. A software level takes levelWeights[b][l]
        // when the table has that entry, and otherwise stays with no sets.
        for (size_t l = 0; l < records.size(); ++l) {
            InfluenceBone::Level level;
            level.hardware = records[l].hardwareSkinning;
            if (!level.hardware && b < levelWeights.size() && l < levelWeights[b].size())
                level.sets = levelWeights[b][l];
            bone.levels.push_back(std::move(level));
            frameStamps_.push_back(0);
        }
        bones_.push_back(std::move(bone));
    }
    // Only the chunks of display records get matrix slots. This runs after every bone is pushed,
    // so the skin addresses no longer move.
    for (const MeshLODRecord& record : records) {
        if (record.hardwareSkinning)
            AssignBoneMatrices(static_cast<uint32_t>(record.chunks.Size()), record.chunks);
    }
    LinkBones();
}

void KorvelInfluenceMesh::LinkBones()
{
    // With no parentless bone, root_ stays -1, and UpdateSkin and AttachSkeleton then skip all
    // posing.
    root_ = -1;
    for (InfluenceBone& bone : bones_)
        bone.children.clear();
    // Per name, its first two bones: a bone's parent is the first other bone
    // of the parent's name, found without a scan per bone.
    std::unordered_map<std::string_view, std::pair<size_t, size_t>> byName;
    constexpr size_t kNone = SIZE_MAX;
    for (size_t i = 0; i < bones_.size(); ++i) {
        // try_emplace keeps the first index for a new name. A repeat fills the second slot once,
        // and later repeats are ignored. The keys view the bones' own strings and are used only
        // inside this call.
        auto [entry, fresh] = byName.try_emplace(bones_[i].name, i, kNone);
        if (!fresh && entry->second.second == kNone)
            entry->second.second = i;
    }
    for (size_t i = 0; i < bones_.size(); ++i) {
        // Each parentless bone overwrites root_, so the last one wins. Other parentless bones are
        // never reached by the walks that start at root_.
        if (bones_[i].parent.empty()) {
            root_ = static_cast<int>(i);
            continue;
        }
        auto found = byName.find(bones_[i].parent);
        // A parent name that matches no bone leaves this bone unlinked and out of every walk.
        if (found == byName.end())
            continue;
        // Example: bones A(0), B(1, parent A) and A(2, parent A). For bones 1 and 2, A's first
        // index is 0, so both become children of 0. If bone 0 also had parent A, its first index
        // is itself, so it takes the second index, 2.
        const size_t p = found->second.first != i ? found->second.first : found->second.second;
        if (p != kNone)
            bones_[p].children.push_back(i);
    }
}

void KorvelInfluenceMesh::CopyInfluenceMesh(const KorvelInfluenceMesh& source)
{
    // Copies the bones with their levels, matrices and rest poses. The nodes belong to the
    // source's skeleton, so every one is cleared. The stamps are zeroed so the copy's first frame
    // updates.
    bones_ = source.bones_;
    for (InfluenceBone& bone : bones_)
        bone.node = nullptr;
    frameStamps_.assign(source.frameStamps_.size(), 0);
    skeletonRoot_ = nullptr;
    LinkBones();
}

void KorvelInfluenceMesh::SetUpSkinning(const KorvelIndexedMeshDefinition& definition, Zel::Particle& node,
                                        uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks)
{
    // The build runs before the attach, because the bind pose needs the bones and their links.
    // With no definition skeleton, null is attached, so every bone stays unbound and poses from
    // rest.
    BuildFromDefinition(definition.GetInfluences(), definition.UsesHardwareSkinning(), chunkCount, &chunks);
    AttachSkeleton(definition.GetSkeleton() ? node.Add(CopyBoneTree(*definition.GetSkeleton())) : nullptr);
}

void KorvelInfluenceMesh::CopySkinning(const KorvelInfluenceMesh& source, Zel::Particle& node)
{
    // The bones are copied first, so GetRootBone gives the copy's root name to search the copied
    // skeleton with.
    CopyInfluenceMesh(source);
    Zel::ParticleBone* skeleton = source.skeletonRoot_ ? node.Add(CopyBoneTree(*source.skeletonRoot_)) : nullptr;
    // Bound again at the copy's node named as the root bone.
    Zel::ParticleBone* root = skeleton && GetRootBone() ? skeleton->FindByName(GetRootBone()->name) : nullptr;
    // If there is no root bone, or its name is not in the copy, the whole copied tree is attached.
    AttachSkeleton(root ? root : skeleton);
}

void KorvelInfluenceMesh::AttachSkeleton(Zel::ParticleBone* root)
{
    skeletonRoot_ = root;
    // Each bone binds to the first bone of its name depth-first (what
    // FindByName answers), looked up in one map rather than a walk per bone.
    std::unordered_map<std::string_view, Zel::ParticleBone*> nodes;
    // A null root leaves the map empty, so every bone is unbound.
    if (root) {
        for (Zel::Particle* node : root->EnumerateParticles()) {
            // Nodes that are not bones are skipped. try_emplace keeps the first bone of each name
            // in the enumeration order.
            if (auto* bone = dynamic_cast<Zel::ParticleBone*>(node))
                nodes.try_emplace(bone->name, bone);
        }
    }
    for (InfluenceBone& bone : bones_) {
        auto found = nodes.find(bone.name);
        bone.node = found == nodes.end() ? nullptr : found->second;
    }
    // The bind pose is taken only when the bones have a root.
    if (root_ >= 0)
        ComputeBindPose(static_cast<size_t>(root_), Zel::Matrix4::Identity());
}

void KorvelInfluenceMesh::ComputeBindPose(size_t index, const Zel::Matrix4& parentWorld)
{
    // Without recursion: the bones may be one long chain. Each bone's pose
    // depends on its parent's only, so the order among siblings is free.
    std::vector<std::pair<size_t, Zel::Matrix4>> pending{{index, parentWorld}};
    while (!pending.empty()) {
        const auto [at, parent] = pending.back();
        pending.pop_back();
        InfluenceBone& bone = bones_[at];
        // World is the local matrix times the parent's world, starting from parentWorld at the
        // first bone.
        Zel::Matrix4 world = LocalMatrix(bone) * parent;
        bone.skin = world;
        // Only bound bones get an inverse bind; an unbound bone's inverseBind is left as it was.
        if (bone.node)
            world.Invert(bone.inverseBind);
        for (size_t child : bone.children)
            pending.emplace_back(child, world);
    }
}

bool KorvelInfluenceMesh::LevelIsHardware(uint32_t level) const
{
    // Bone 0's levels decide for the whole mesh. No bones, or a level past bone 0's levels, counts
    // as software.
    return !bones_.empty() && level < bones_[0].levels.size() && bones_[0].levels[level].hardware;
}

void KorvelInfluenceMesh::ClearSkinnedPositions(uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks,
                                                uint32_t level)
{
    // A display level's positions are never written by the skin, so they are not cleared.
    if (LevelIsHardware(level))
        return;
    for (uint32_t c = 0; c < chunkCount && c < chunks.Size(); ++c) {
        Zel::VertexStream positions = chunks[c]->GetItem(Zel::ItemPosition);
        // A chunk with no position stream is skipped. Each vertex's first 12 bytes, three floats,
        // are zeroed at its stride.
        for (uint32_t v = 0; positions && v < chunks[c]->GetVertexCount(); ++v)
            memset(positions.data + size_t{v} * positions.stride, 0, 12);
    }
}

void KorvelInfluenceMesh::UpdateSkin(uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks, uint32_t frame,
                                     uint32_t level)
{
    // A level at or past the stamp count is skipped, except when there are no stamps at all; then
    // every call updates without stamping.
    if (level >= frameStamps_.size() && !frameStamps_.empty())
        return;
    if (!frameStamps_.empty()) {
        // Frame 0 always updates. Example: two calls for frame 7 on one level make the second
        // return at once.
        if (frame != 0 && frameStamps_[level] == frame)
            return;
        frameStamps_[level] = frame;
    }
    // Clearing happens before the root check, so a rootless software mesh ends with zeroed
    // positions.
    ClearSkinnedPositions(chunkCount, chunks, level);
    if (root_ < 0)
        return;
    if (LevelIsHardware(level))
        UpdateDisplaySkin(level);
    else
        UpdateBone(static_cast<size_t>(root_), Zel::Matrix4::Identity(), level, false, chunkCount, chunks);
}

void KorvelInfluenceMesh::UpdateDisplaySkin(uint32_t level)
{
    // Parents before children, each bone's world kept in its own slot: a
    // display level's skins do not depend on the order they are made in,
    // and no matrix is copied onto a stack. The lists are kept between
    // updates, as a skin is updated every frame.
    worlds_.resize(bones_.size());
    std::vector<size_t>& pending = pendingBones_;
    pending.clear();
    const size_t root = static_cast<size_t>(root_);
    // The root's world is its local matrix alone, the same as multiplying by identity.
    worlds_[root] = LocalMatrix(bones_[root]);
    pending.push_back(root);
    const RefArrayRef<Zel::GeometryChunk> none;
    while (!pending.empty()) {
        const size_t bone = pending.back();
        pending.pop_back();
        for (size_t child : bones_[bone].children) {
            // A child's world is made while its parent is popped and before the child is pushed,
            // so it is ready when the child's turn comes.
            worlds_[child] = LocalMatrix(bones_[child]) * worlds_[bone];
            pending.push_back(child);
        }
        // With hardware set and no chunks, SkinBone writes only the bone's skin matrix.
        SkinBone(bones_[bone], worlds_[bone], level, true, 0, none);
    }
}

void KorvelInfluenceMesh::UpdateBone(size_t index, const Zel::Matrix4& parentWorld, uint32_t level, bool hardware,
                                     uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks)
{
    // Each bone's children, in order, before the bone itself: software skins
    // add up float shares, so the order of the sums is kept. Without
    // recursion, as the bones may be one long chain.
    // The open list is kept between updates: a skin is updated every frame.
    std::vector<OpenBone>& open = openBones_;
    open.clear();
    open.push_back({index, LocalMatrix(bones_[index]) * parentWorld});
    while (!open.empty()) {
        // top is not used after push_back, which may move the vector; continue takes a fresh
        // back() instead.
        OpenBone& top = open.back();
        const std::vector<size_t>& children = bones_[top.bone].children;
        // next counts the children already opened, so a bone stays on the list until all its
        // children are skinned and popped.
        if (top.next < children.size()) {
            const size_t child = children[top.next++];
            Zel::Matrix4 world = LocalMatrix(bones_[child]) * top.world;
            open.push_back({child, world});
            continue;
        }
        // Children were placed from top.world before this call, so any scaling SkinBone does
        // cannot reach them.
        SkinBone(bones_[top.bone], top.world, level, hardware, chunkCount, chunks);
        open.pop_back();
    }
}

void KorvelInfluenceMesh::SkinBone(InfluenceBone& bone, const Zel::Matrix4& placed, uint32_t level, bool hardware,
                                   uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks)
{
    // A scaled bone's scale reaches its own skin only: its children were
    // placed from the unscaled world.
    if (bone.node && bone.node->ScalesSkin()) {
        Zel::Matrix4 scaled = placed;
        // Rows 0 to 2 take the node's x, y and z scale. Example: scale (2,1,1) doubles row 0 only.
        // The placed matrix itself is left unchanged.
        for (int r = 0; r < 3; ++r)
            scaled.ScaleRow(r, bone.node->scale[r]);
        SkinAt(bone, scaled, level, hardware, chunkCount, chunks);
        return;
    }
    SkinAt(bone, placed, level, hardware, chunkCount, chunks);
}

void KorvelInfluenceMesh::SkinAt(InfluenceBone& bone, const Zel::Matrix4& world, uint32_t level, bool hardware,
                                 uint32_t chunkCount, const RefArrayRef<Zel::GeometryChunk>& chunks)
{
    if (hardware) {
        // At the bind pose, a bound bone's world equals the world it was inverted from, so its
        // skin is identity.
        bone.skin = bone.inverseBind * world;
        return;
    }
    // A level past this bone's levels adds nothing.
    if (level >= bone.levels.size())
        return;
    for (const InfluenceChunkWeights& set : bone.levels[level].sets) {
        // Sets that name a chunk beyond chunkCount or the array are skipped.
        if (set.chunk >= chunkCount || set.chunk >= chunks.Size())
            continue;
        Zel::GeometryChunk* chunk = chunks[set.chunk];
        Zel::VertexStream positions = chunk->GetItem(Zel::ItemPosition);
        if (!positions)
            continue;
        uint32_t vertices = chunk->GetVertexCount();
        for (const InfluenceWeight& weight : set.weights) {
            // An influence on a vertex the chunk lacks is ignored.
            if (weight.vertex >= vertices)
                continue;
            float moved[3], position[3];
            world.TransformPoint(weight.extra, moved);
            uint8_t* at = positions.data + size_t{weight.vertex} * positions.stride;
            memcpy(position, at, 12);
            for (int k = 0; k < 3; ++k)
                position[k] += weight.weight * moved[k];
            memcpy(at, position, 12);
        }
    }
}

int KorvelInfluenceMesh::FindBone(const std::string& name) const
{
    // Linear search; with duplicate names, the lowest index wins.
    for (size_t i = 0; i < bones_.size(); ++i) {
        if (bones_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

const InfluenceChunkWeights* KorvelInfluenceMesh::FindLevelZeroSet(size_t bone, uint32_t chunk) const
{
    if (bone >= bones_.size() || bones_[bone].levels.empty())
        return nullptr;
    // Only level 0 is searched, and the first set for the chunk is returned.
    for (const InfluenceChunkWeights& set : bones_[bone].levels[0].sets) {
        if (set.chunk == chunk)
            return &set;
    }
    return nullptr;
}

InfluenceChunkWeights* KorvelInfluenceMesh::FindLevelZeroSet(size_t bone, uint32_t chunk)
{
    // Reuses the const lookup. The cast only restores the access this non-const object already
    // has.
    return const_cast<InfluenceChunkWeights*>(std::as_const(*this).FindLevelZeroSet(bone, chunk));
}

bool KorvelInfluenceMesh::AppendInfluenceSet(size_t bone, const InfluenceChunkWeights& set)
{
    // Fails when the bone index is out of range or the bone has no levels.
    if (bone >= bones_.size() || bones_[bone].levels.empty())
        return false;
    bones_[bone].levels[0].sets.push_back(set);
    return true;
}

void KorvelInfluenceMesh::JoinInfluenceSets(InfluenceChunkWeights& target, const InfluenceChunkWeights& source,
                                            uint32_t vertexOffset)
{
    // The target's influences stay first, and the source's follow in their order.
    target.weights.reserve(target.weights.size() + source.weights.size());
    for (InfluenceWeight weight : source.weights) {
        // Example: vertex 3 with offset 100 becomes 103. The unsigned sum wraps if it passes the
        // type's range.
        weight.vertex += vertexOffset;
        target.weights.push_back(weight);
    }
}
