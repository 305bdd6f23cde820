// Settings groups in the index: one binary soup per section.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "soup/soup_handle.h"
#include "zel/pstring.h"

class KADStoreConnection;

// The settings values the daemon's clients asked for, kept by the server for
// its index: every client's start-up asks for the interface language, and
// reading it from the index costs more than the rest of the greeting.
// Every change of a settings section through KADSettingsStore empties it
// once the change is committed.
class KADSettingsCache {
public:
    using Key = std::pair<std::string, std::string>;
    static constexpr std::size_t MaxValues = 256;

    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return values.size();
    }

private:
    friend class KADSettingsStore;
    // Held over a value's read from the index and its keeping, and taken by
    // a change after its commit: a value read before the commit is then
    // kept only to be dropped by it.
    std::mutex lock;
    std::map<Key, std::string> values;
};

// Sections are stored as the binary soup bytes the client sends and reads,
// written again by our own writer so that what is kept is always well formed.
class KADSettingsStore {
public:
    // cache: the server's values for this index; null reads every value
    // from the index.
    explicit KADSettingsStore(KADStoreConnection& connection, KADSettingsCache* cache = nullptr)
        : connection(connection), cache(cache)
    {}

    // The section's soup; a null handle when the section does not exist.
    // False when the index could not be read.
    bool LoadSection(std::string_view section, SoupHandle& soup);
    // A soup without tags removes the section.
    bool SaveSection(std::string_view section, const SoupHandle& soup);
    bool RemoveSection(std::string_view section);
    // One tag of a section as text; empty when absent.
    Zel::PString GetValue(std::string_view section, const Zel::PString& key);
    // Sets one tag as text, creating the section, in one write transaction so
    // two clients setting keys of one section at once both keep theirs.
    bool SetValue(std::string_view section, const Zel::PString& key, const Zel::PString& value);

private:
    bool WriteSection(std::string_view section, const SoupHandle& soup);
    bool DeleteSection(std::string_view section);
    // False when the index could not be read.
    bool ReadValue(std::string_view section, const Zel::PString& key, Zel::PString& value);
    // After a committed change (or a failed one): no value is kept.
    void ForgetValues();

    KADStoreConnection& connection;
    KADSettingsCache* cache;
};
