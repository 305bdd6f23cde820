// The settings of an index being replaced (the language chosen, the "internet" section), carried into the index built in its place.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KADStoreConnection;

struct KADCarriedSettings {
    // Section name and its binary soup, each read back whole.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sections;
    // False when the old index's settings could not all be read: the user
    // is told they were not kept.
    bool whole = false;
};

// Reads every settings section of the index file at `path`, changing
// nothing in it; a section whose soup does not read back whole is left out.
KADCarriedSettings KADReadSettingsToCarry(const std::string& path);
// Writes the sections into a new index; false when one could not be written.
bool KADWriteCarriedSettings(KADStoreConnection& store, const KADCarriedSettings& settings);
