// MeshGeometryInterface: what a loaded mesh tells of its content, by chunk, material, influence and attachment, without changing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh_records.h"
#include "zel/material.h"

// Readers that take a mesh's geometry apart (exporters, checks) see it only
// through this. An index out of range answers 0, an empty text, false or an
// empty list, and copies nothing. Copies go to a strided destination of
// stride bytes per vertex, which the caller sizes for the chunk's vertices.
class MeshGeometryInterface {
public:
    virtual ~MeshGeometryInterface() = default;

    // What a reader needs to walk the rest: material i draws chunk i.
    virtual int GetChunkCount() const = 0;
    virtual uint32_t GetInfluenceCount() const = 0;
    virtual uint32_t GetAttachmentCount() const = 0;

    virtual uint32_t GetChunkVertexCount(int i) const = 0;
    virtual uint32_t GetMaxInfluencesPerVertex() const = 0;
    virtual uint32_t GetMaxBonesPerChunk() const = 0;
    virtual uint32_t GetChunkIndexCount(int i) const = 0;
    virtual uint32_t GetChunkFaceNormalCount(int i) const = 0;
    // How many of the eight texture-coordinate items (15 to 22) the chunk has.
    virtual uint32_t GetChunkTexCoordSetCount(int i) const = 0;
    // The most influence weights that name one vertex of the chunk (0 without influences).
    virtual uint32_t GetChunkMaxVertexInfluences(int i) const = 0;
    virtual bool CopyChunkPositions(int i, uint32_t stride, void* destination) const = 0;
    // Set n: the n-th texture-coordinate item the chunk has.
    virtual bool CopyChunkTexCoords(int i, uint32_t set, uint32_t stride, void* destination) const = 0;
    virtual bool CopyChunkIndices(int i, uint16_t* destination) const = 0;
    virtual bool CopyChunkNormals(int i, uint32_t stride, void* destination) const = 0;
    // Item 2 (second = false) or 3; every vertex takes the default colour
    // when the chunk lacks the item.
    virtual bool CopyChunkColours(int i, bool second, uint32_t defaultColour, uint32_t stride,
                                  void* destination) const = 0;
    // Three floats per face.
    virtual bool CopyChunkFaceNormals(int i, float* destination) const = 0;
    virtual std::string GetMaterialName(int i) const = 0;
    virtual std::vector<TextureDefinition> GetMaterialTextures(int i) const = 0;
    // Bit 0 of the material's flags.
    virtual bool GetMaterialFlag(int i) const = 0;
    virtual float GetMaterialOpacity(int i) const = 0;
    virtual bool GetDisplayMaterial(int i, Zel::DisplayMaterial& colours) const = 0;
    virtual uint32_t GetMaterialPropertyCount(int i) const = 0;
    // A copy of property k's name (or value); empty when there is none.
    virtual std::string GetMaterialProperty(int i, uint32_t k, bool value) const = 0;
    // Textures that could not be loaded when the mesh was completed.
    virtual const std::vector<TextureDefinition>& GetMissingTextures() const = 0;
    virtual std::string GetInfluenceName(int i) const = 0;
    virtual std::string GetInfluenceParentName(int i) const = 0;
    virtual bool GetInfluencePosition(int i, float position[3]) const = 0;
    // The influence's 3 x 3 orientation as a quaternion (x, y, z, w).
    virtual bool GetInfluenceOrientation(int i, float quaternion[4]) const = 0;
    // Entries of an influence: one per chunk it weighs.
    virtual uint32_t GetInfluenceChunkCount(int i) const = 0;
    virtual uint32_t GetInfluenceChunkIndex(int i, uint32_t j) const = 0;
    virtual uint32_t GetInfluenceWeightCount(int i, uint32_t j) const = 0;
    virtual bool CopyInfluenceWeights(int i, uint32_t j, InfluenceWeight* destination) const = 0;
    virtual std::string GetAttachmentName(int i) const = 0;
    virtual bool GetAttachmentOrientation(int i, float quaternion[4]) const = 0;
    virtual bool GetAttachmentPosition(int i, float position[3]) const = 0;
};
