// KorvelIndexedMeshLODDefinition: writing the "LODM" file, its level statistics and its size estimate.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/path_file_name.h"
#include "zel/file.h"
#include "zel/mesh_file_support.h"

// The writer fills a buffer. For a file it hands the buffer over whenever it
// passes a megabyte and reuses it, so a large mesh is written without an
// image of the whole file (whose fresh pages cost more than the write);
// sizes whose chunk head has already gone out are patched in place at the end.
class LodBytes {
public:
    // out is written by reference, not owned. With no file the writer only fills the buffer: Spill
    // never hands it over, and Finish only reports whether sizes fit.
    explicit LodBytes(std::string& out, Zel::File* file = nullptr) : out_(out), file_(file) {}

    void U32(uint32_t value)
    {
        // Bytes go out least significant first whatever the host order: 0x11223344 is written as
        // 44 33 22 11.
        char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
        out_.append(bytes, 4);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F32(float value)
    {
        uint32_t word;
        // The float's bit pattern is copied unchanged and then written as a little-endian word.
        memcpy(&word, &value, 4);
        U32(word);
    }
    void Floats(const float* values, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            F32(values[k]);
    }
    // Only the four tag characters are written, without the array's terminating NUL.
    void Tag(const char (&tag)[5]) { out_.append(tag, 4); }
    void Str(const std::string& text) { Zel::MeshFileSupport::AppendPaddedString(out_, text); }
    void Byte(uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void Raw(const void* data, size_t size)
    {
        // The number-writing calls do not spill, so the buffer can run a few bytes past the block.
        // Only Raw, Begin and Grow hand it over first.
        Spill(size);
        out_.append(static_cast<const char*>(data), size);
    }
    // Tag, reserved size, version; End fills the size in. Marks are offsets
    // from the start of the file.
    uint64_t Begin(const char (&tag)[5], int32_t version)
    {
        Spill(12);
        Tag(tag);
        uint64_t mark = Size();
        U32(0);
        I32(version);
        return mark;
    }
    // A chunk of 2 GiB or more has no size a reader takes: the file fails
    // rather than go out with a size cut to 32 bits.
    void End(uint64_t mark)
    {
        // The size counts from just after the size word to the current end, so it includes the
        // version. For example, mark 104 with Size() 140 gives 32.
        const uint64_t size = Size() - mark - 4;
        fits_ = fits_ && size <= INT32_MAX;
        Patch(mark, static_cast<uint32_t>(size));
    }
    bool Fits() const { return fits_; }
    void Patch(uint64_t mark, uint32_t value)
    {
        // A size word still in the buffer is patched in place. One already handed to the file is
        // kept in late_ for Finish to seek back and write.
        if (mark >= written_) {
            for (int k = 0; k < 4; ++k)
                out_[static_cast<size_t>(mark - written_) + static_cast<size_t>(k)] =
                    static_cast<char>(value >> (8 * k));
        } else {
            late_.push_back({mark, value});
        }
    }
    // The logical length is the bytes already handed over plus those still buffered, so marks stay
    // valid across hand-overs.
    uint64_t Size() const { return written_ + out_.size(); }
    // Room for bytes written in place (no per-float append).
    uint8_t* Grow(size_t bytes)
    {
        Spill(bytes);
        size_t at = out_.size();
        // resize zero-fills the new room. The returned pointer is valid only until the next write
        // to the buffer, which may reallocate it.
        out_.resize(at + bytes);
        return reinterpret_cast<uint8_t*>(out_.data() + at);
    }
    // Hands the rest to the file and patches the sizes that went out early.
    bool Finish()
    {
        // An oversized chunk fails here before the remaining buffer is written to the file.
        if (!fits_)
            return false;
        if (!file_)
            return true;
        Hand();
        // Each deferred size is written at the file position where output began plus its mark, not
        // at absolute file offsets.
        for (const auto& [mark, value] : late_) {
            uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
            ok_ = ok_ && file_->Seek(start_ + static_cast<int64_t>(mark), Zel::File::SeekSet) >= 0 &&
                  file_->Write(bytes, int64_t{4}) == 4;
        }
        // The file position is moved back to the end, after the seeks made for patching.
        ok_ = ok_ && file_->Seek(0, Zel::File::SeekEnd) >= 0;
        return ok_;
    }

private:
    // The hand-over threshold is one mebibyte (1048576 bytes).
    static constexpr size_t kBlock = size_t{1} << 20;

    // Before bytes more go in: a full buffer goes to the file.
    void Spill(size_t bytes)
    {
        // Spilling only happens when something is buffered, so a single write larger than the
        // block goes whole into the empty buffer.
        if (file_ && !out_.empty() && out_.size() + bytes > kBlock)
            Hand();
    }
    void Hand()
    {
        if (out_.empty())
            return;
        // The file position is taken on the first hand-over and is the base for every deferred
        // patch. A negative Tell marks the whole write as failed.
        if (written_ == 0 && !started_) {
            start_ = file_->Tell();
            started_ = true;
            ok_ = start_ >= 0;
        }
        int64_t size = static_cast<int64_t>(out_.size());
        // ok_ is sticky: after one failure no further bytes are written, but written_ still
        // advances so marks keep matching offsets.
        ok_ = ok_ && file_->Write(out_.data(), size) == size;
        written_ += out_.size();
        out_.clear();
    }

    std::string& out_;
    Zel::File* file_;
    uint64_t written_ = 0;
    int64_t start_ = 0;
    bool started_ = false;
    bool ok_ = true;
    bool fits_ = true;
    std::vector<std::pair<uint64_t, uint32_t>> late_;
};

namespace {

// The record layout is the name, the parent name, 3 position floats and 9 orientation floats.
void WriteBone(LodBytes& w, const std::string& name, const std::string& parent, const float position[3],
               const float orientation[9])
{
    w.Str(name);
    w.Str(parent);
    w.Floats(position, 3);
    w.Floats(orientation, 9);
}

// Bones are written depth first with each parent before its children, so a parent's name always
// precedes its children's records. The root's parent is written as an empty name, and count gains
// one per bone.
void WriteBoneTree(LodBytes& w, const Zel::ParticleBone& bone, uint32_t& count)
{
    float matrix[9];
    Zel::MatrixFromQuaternion(bone.orientation, matrix);
    WriteBone(w, bone.name, bone.parent ? bone.parent->name : std::string(), bone.position, matrix);
    ++count;
    for (const auto& child : bone.children)
        WriteBoneTree(w, *child, count);
}

void WriteMaterial(LodBytes& w, const Zel::Material& material, const std::string& name)
{
    uint64_t mark = w.Begin("MATL", 103);
    w.Str(name);
    w.U32(static_cast<uint32_t>(material.GetNumProperties()));
    for (size_t p = 0; p < material.GetNumProperties(); ++p) {
        w.Str(material.GetProperty(p).first);
        w.Str(material.GetProperty(p).second);
    }
    // Only bit 0 of the material flags is written.
    w.U32(material.GetFlags() & 1u);
    w.F32(material.GetOpacity());
    const Zel::DisplayMaterial& colours = material.GetDisplayMaterial();
    w.Floats(colours.ambient, 3);
    w.Floats(colours.diffuse, 3);
    w.Floats(colours.specular, 3);
    // Readers halve the emissive colour.
    for (int k = 0; k < 3; ++k)
        w.F32(colours.emissive[k] * 2.0f);
    w.F32(colours.power);
    const auto& textures = material.GetTextures();
    w.U32(static_cast<uint32_t>(textures.size()));
    for (const Zel::Material::TextureUse& texture : textures) {
        w.I32(texture.slot);
        // Readers keep only the file-name part and find it beside the mesh.
        w.Str(PathFileName(texture.file));
        w.F32(texture.value);
    }
    w.End(mark);
}

void WriteGeometry(LodBytes& w, Zel::GeometryChunk& chunk, uint32_t weights, const std::string& boneName)
{
    // GEOM is written at version 201.
    uint64_t mark = w.Begin("GEOM", 201);
    uint32_t flags = chunk.GetFlags();
    bool tangents = chunk.HasItem(Zel::ItemTangent);
    uint32_t vertexCount = chunk.GetVertexCount();
    // Lines and line strips carry no face normals.
    uint32_t faceNormals = (flags & 3u) != 0 ? 0 : chunk.GetFaceNormalCount();
    w.U32(flags);
    w.U32(tangents ? 1u : 0u);
    w.F32(chunk.GetHintValue());
    w.U32(vertexCount);
    w.U32(chunk.GetFaceCount());
    w.U32(chunk.GetIndexCount());
    w.U32(faceNormals);
    w.U32(weights);
    w.Str(boneName);
    Zel::VertexStream positions = chunk.GetItem(Zel::ItemPosition);
    Zel::VertexStream uv = chunk.GetItem(Zel::ItemTexCoord0);
    // Grow hands out zeroed room: absent streams leave their zeros.
    uint8_t* records = w.Grow(size_t{vertexCount} * 20);
    // Each vertex takes a 20-byte record: 12 position bytes, then 8 texture coordinate bytes at
    // offset 12. For example, vertex 3 starts at byte 60 and its coordinates at 72.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (positions)
            memcpy(records + size_t{v} * 20, positions.data + size_t{v} * positions.stride, 12);
        if (uv)
            memcpy(records + size_t{v} * 20 + 12, uv.data + size_t{v} * uv.stride, 8);
    }
    // Indices are written as 2 bytes each.
    if (chunk.GetIndexCount() > 0 && chunk.GetIndices())
        w.Raw(chunk.GetIndices(), size_t{chunk.GetIndexCount()} * 2);
    // A chunk without normals writes zeros: readers expect the array.
    auto vectors = [&](Zel::VertexStream stream) {
        // Room is taken even when the stream is absent, so the array always has 12 bytes per
        // vertex.
        uint8_t* out = w.Grow(size_t{vertexCount} * 12);
        if (!stream)
            return;
        // A stride of 12 means the vectors are tightly packed, so the whole array is copied at
        // once; other strides are copied vertex by vertex.
        if (stream.stride == 12) {
            memcpy(out, stream.data, size_t{vertexCount} * 12);
            return;
        }
        for (uint32_t v = 0; v < vertexCount; ++v)
            memcpy(out + size_t{v} * 12, stream.data + size_t{v} * stream.stride, 12);
    };
    vectors(chunk.GetItem(Zel::ItemNormal));
    if (faceNormals > 0 && chunk.GetFaceNormals())
        w.Raw(chunk.GetFaceNormals(), size_t{faceNormals} * 12);
    if (tangents)
        vectors(chunk.GetItem(Zel::ItemTangent));
    w.End(mark);
}

void WriteNeighbours(LodBytes& w, const Zel::GeometryChunk& chunk)
{
    const auto& neighbours = chunk.GetFaceNeighbors();
    // The NINF chunk is written only when there is exactly one neighbour entry per face, 12 bytes
    // each; otherwise it is omitted.
    if (chunk.GetFaceCount() == 0 || neighbours.size() != chunk.GetFaceCount())
        return;
    uint64_t mark = w.Begin("NINF", 100);
    w.Raw(neighbours.data(), neighbours.size() * 12);
    w.End(mark);
}

}  // namespace

std::vector<Zel::Material*> KorvelIndexedMeshLODDefinition::CollectMaterials() const
{
    // Materials are kept in first-seen order across levels, skipping nulls and repeats by pointer.
    // The position in this list is the material number written in each LCHK.
    std::vector<Zel::Material*> collected;
    for (const MeshLODRecord& level : levels_) {
        for (size_t j = 0; j < level.materials.Size(); ++j) {
            Zel::Material* material = level.materials[j];
            if (material && std::find(collected.begin(), collected.end(), material) == collected.end())
                collected.push_back(material);
        }
    }
    return collected;
}

uint32_t KorvelIndexedMeshLODDefinition::LevelChunkMaxWeights(size_t level, uint32_t chunk) const
{
    // For each vertex of the chunk, this counts how many bones weigh it at this level and returns
    // the largest count. For example, vertex 5 weighted by bones 0 and 2 gives 2. A chunk with no
    // weights gives 0.
    std::map<uint32_t, uint32_t> perVertex;
    for (size_t b = 0; b < boneLevelWeights_.size(); ++b) {
        for (const InfluenceChunkWeights& entry : GetBoneLevelWeights(b, level)) {
            if (entry.chunk != chunk)
                continue;
            for (const InfluenceWeight& weight : entry.weights)
                ++perVertex[weight.vertex];
        }
    }
    uint32_t most = 0;
    for (const auto& [vertex, count] : perVertex)
        most = std::max(most, count);
    return most;
}

uint32_t KorvelIndexedMeshLODDefinition::LevelMaxWeights(size_t level) const
{
    uint32_t most = 0;
    for (uint32_t c = 0; c < levels_[level].chunks.Size(); ++c)
        most = std::max(most, LevelChunkMaxWeights(level, c));
    return most;
}

uint32_t KorvelIndexedMeshLODDefinition::LevelMaxBones(size_t level) const
{
    uint32_t most = 0;
    for (uint32_t c = 0; c < levels_[level].chunks.Size(); ++c) {
        uint32_t bones = 0;
        // A bone counts once for a chunk if any of its entries at this level names the chunk; the
        // largest per-chunk count over the level is returned.
        for (size_t b = 0; b < boneLevelWeights_.size(); ++b) {
            const auto& entries = GetBoneLevelWeights(b, level);
            bones += std::any_of(entries.begin(), entries.end(),
                                 [c](const InfluenceChunkWeights& entry) { return entry.chunk == c; })
                         ? 1u
                         : 0u;
        }
        most = std::max(most, bones);
    }
    return most;
}

bool KorvelIndexedMeshLODDefinition::Serialise(std::string& out) const
{
    out.clear();
    // An empty definition writes nothing and fails. Otherwise the result is false only when a
    // chunk exceeded the 32-bit size limit.
    if (levels_.empty())
        return false;
    LodBytes w(out);
    WriteTo(w);
    return w.Fits();
}

int KorvelIndexedMeshLODDefinition::Save(Zel::File& file) const
{
    if (levels_.empty())
        return 1;
    std::string buffer;
    // The buffer is reserved at twice the hand-over block, so most writes before a spill need no
    // reallocation.
    buffer.reserve(2 << 20);
    LodBytes w(buffer, &file);
    WriteTo(w);
    return w.Finish() ? MeshOk : MeshNoData;
}

void KorvelIndexedMeshLODDefinition::WriteTo(LodBytes& w) const
{
    w.Tag("JIRF");
    // The outer JIRF size is patched by End at the end of WriteTo. It has no version word, so the
    // size counts the "LODM" tag and every chunk after it.
    uint64_t jirf = w.Size();
    w.U32(0);
    w.Tag("LODM");

    uint64_t info = w.Begin("INFO", 100);
    w.Floats(position_, 3);
    w.Floats(orientation_, 4);
    w.U32(static_cast<uint32_t>(levels_.size()));
    w.U32(calcPoint_);
    float tuning[5] = {offset_, multiplier_, animationCutOff_, renderCutOff_, attachmentCutOff_};
    w.Floats(tuning, 5);
    w.U32(static_cast<uint32_t>(namedLevels_.size()));
    for (const NamedLevel& named : namedLevels_) {
        w.I32(named.level);
        w.Str(named.name);
        w.Byte(named.animated ? 1 : 0);
    }
    w.End(info);

    std::vector<Zel::Material*> collected = CollectMaterials();
    uint64_t table = w.Begin("MATT", 100);
    w.U32(static_cast<uint32_t>(collected.size()));
    for (const Zel::Material* material : collected)
        WriteMaterial(w, *material, GetWrittenMaterialName(material));
    w.End(table);

    // Bone data goes out as BONT when the first level had influences. Otherwise, when a bone tree
    // or skeleton copy exists, it goes out as RBOT; with neither, no bone chunk is written.
    if (!influences_.empty()) {
        uint64_t bones = w.Begin("BONT", 100);
        w.U32(static_cast<uint32_t>(influences_.size()));
        for (const InfluenceDefinition& bone : influences_)
            WriteBone(w, bone.name, bone.parent, bone.position, bone.orientation);
        w.End(bones);
    } else if (!boneTree_.empty() || skeletonRoot_) {
        uint64_t bones = w.Begin("RBOT", 100);
        // The count is written as 0 and patched afterwards, because WriteBoneTree counts bones as
        // it writes them.
        uint64_t countAt = w.Size();
        w.U32(0);
        uint32_t count = 0;
        if (!boneTree_.empty()) {
            // As read: a matrix turned into a quaternion and back is not the same bytes.
            for (const LODBoneNode& node : boneTree_)
                WriteBone(w, node.name, node.parent, node.position, node.orientation);
            count = static_cast<uint32_t>(boneTree_.size());
        } else {
            WriteBoneTree(w, *skeletonRoot_, count);
        }
        w.Patch(countAt, count);
        w.End(bones);
    }

    if (!attachments_.empty()) {
        uint64_t mark = w.Begin("ATCH", 100);
        w.U32(static_cast<uint32_t>(attachments_.size()));
        for (size_t i = 0; i < attachments_.size(); ++i) {
            const MeshAttachment& attachment = attachments_[i];
            // ":Cull" is inserted at the stored position, clamped to the name's length. For
            // example, "hat" with position 3 becomes "hat:Cull". Attachments with no stored
            // position keep their name.
            size_t cut = i < cullPositions_.size() ? cullPositions_[i] : std::string::npos;
            std::string name = attachment.name;
            if (cut != std::string::npos)
                name.insert(std::min(cut, name.size()), ":Cull");
            w.Str(name);
            w.Floats(attachment.orientation, 9);
            w.Floats(attachment.position, 3);
        }
        w.End(mark);
    }

    for (size_t l = 0; l < levels_.size(); ++l) {
        const MeshLODRecord& level = levels_[l];
        uint64_t mesh = w.Begin("MESH", 100);
        w.U32(static_cast<uint32_t>(level.chunks.Size()));
        w.U32(LevelMaxWeights(l));
        w.U32(LevelMaxBones(l));
        // Numbered levels write their switch distance; levels loaded only for a named entry lie
        // beyond switchDistances_ and write -1.
        w.F32(l < switchDistances_.size() ? switchDistances_[l] : -1.0f);
        if (!influences_.empty()) {
            uint64_t block = w.Begin("LODB", 100);
            // Every bone writes its entry count for this level, even 0, so a reader can take the
            // blocks in bone order.
            for (size_t b = 0; b < influences_.size(); ++b) {
                const auto& entries = GetBoneLevelWeights(b, l);
                w.U32(static_cast<uint32_t>(entries.size()));
                for (const InfluenceChunkWeights& entry : entries) {
                    w.U32(entry.chunk);
                    w.U32(static_cast<uint32_t>(entry.weights.size()));
                    for (const InfluenceWeight& weight : entry.weights) {
                        w.U32(weight.vertex);
                        w.F32(weight.weight);
                        w.Floats(weight.extra, 3);
                    }
                }
            }
            w.End(block);
        }
        for (uint32_t j = 0; j < level.chunks.Size(); ++j) {
            uint64_t chunk = w.Begin("LCHK", 100);
            w.U32(j);
            Zel::Material* material = j < level.materials.Size() ? level.materials[j] : nullptr;
            auto found = std::find(collected.begin(), collected.end(), material);
            // The material is written as its index in the MATT table, or -1 when the chunk has
            // none.
            w.I32(material && found != collected.end() ? static_cast<int32_t>(found - collected.begin()) : -1);
            std::string bone = j < level.chunkBoneNames.size() ? level.chunkBoneNames[j] : std::string();
            WriteGeometry(w, *level.chunks[j], LevelChunkMaxWeights(l, j), bone);
            WriteNeighbours(w, *level.chunks[j]);
            w.End(chunk);
        }
        w.End(mesh);
    }
    w.End(jirf);
}

int KorvelIndexedMeshLODDefinition::SaveToPath(const std::string& path) const
{
    if (levels_.empty())
        return 1;
    // The file of this very name, or a new one: a file whose name differs in
    // letter case is another file and stays as it is.
    std::string target;
    // A failure to resolve the target name gives MeshNoData before any file is touched.
    if (!Zel::File::ResolveNewFile(nullptr, path.c_str(), target))
        return MeshNoData;
    // Nothing replaces the target before every byte is on disk.
    const std::string temporary = target + ".saving";
    // Any temporary file left from an earlier save is removed before opening for writing.
    Zel::File::Unlink(temporary.c_str());
    Zel::File file;
    if (file.Open(temporary.c_str(), Zel::File::ModeWrite) != 0)
        return MeshNoData;
    // The data is flushed before closing, so a failed flush counts as a failed save and the target
    // is left untouched.
    bool written = Save(file) == MeshOk && file.Flush();
    file.Close();
    // rename() replaces an older file of the name in one step, where
    // File::Rename refuses any target that exists.
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        Zel::File::Unlink(temporary.c_str());
        return MeshNoData;
    }
    // The listing cache is flushed only after a successful rename.
    Zel::File::FlushListingCache();
    return MeshOk;
}

uint64_t KorvelIndexedMeshLODDefinition::CalculateDataSize() const
{
    // This is an estimate built from fixed per-item record sizes plus 4 bytes per switch distance.
    uint64_t size = influences_.size() * sizeof(InfluenceDefinition) + attachments_.size() * sizeof(MeshAttachment) +
                    4 * switchDistances_.size() + namedLevels_.size() * sizeof(NamedLevel) +
                    levels_.size() * sizeof(MeshLODRecord);
    for (const MeshLODRecord& level : levels_) {
        for (size_t c = 0; c < level.chunks.Size(); ++c) {
            const Zel::GeometryChunk* chunk = level.chunks[c];
            // Each chunk adds its vertex size times its vertex count, plus 2 bytes per index.
            size += uint64_t{chunk->GetVertexSize()} * chunk->GetVertexCount() + 2 * uint64_t{chunk->GetIndexCount()};
        }
    }
    // The first bone record only, as the estimate always counted: the record,
    // its per-level pointers (grown 128 at a time) and its weights.
    if (!boneLevelWeights_.empty()) {
        const auto& levels = boneLevelWeights_[0];
        // The pointer count is rounded up to a multiple of 128, so 3 levels count as 128 pointers
        // and 129 levels as 256.
        size += sizeof(InfluenceDefinition) + sizeof(void*) * ((levels.size() + 127) / 128 * 128);
        for (const auto& entries : levels) {
            size += sizeof(entries) + entries.size() * sizeof(InfluenceChunkWeights);
            for (const InfluenceChunkWeights& entry : entries)
                size += entry.weights.size() * sizeof(InfluenceWeight);
        }
    }
    return size;
}
