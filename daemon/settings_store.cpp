// Settings groups in the index: one binary soup per section.
#include "daemon/settings_store.h"

#include "foundation/streams/t_buffer.h"
#include "daemon/store_connection.h"
#include "soup/binary_soup.h"

bool KADSettingsStore::LoadSection(std::string_view section, SoupHandle& soup)
{
    soup.Clear();
    KADStatement query(connection, "SELECT soup FROM settings WHERE section = ?");
    query.BindText(1, section);
    if (!query.Step())
        return query.Done();
    std::vector<std::uint8_t> bytes = query.ColumnBlob(0);
    TBuffer stream;
    stream.WriteBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.Rewind();
    return ReadBinarySoup(soup, stream);
}

bool KADSettingsStore::SaveSection(std::string_view section, const SoupHandle& soup)
{
    bool saved = WriteSection(section, soup);
    ForgetValues();
    return saved;
}

bool KADSettingsStore::RemoveSection(std::string_view section)
{
    bool removed = DeleteSection(section);
    ForgetValues();
    return removed;
}

Zel::PString KADSettingsStore::GetValue(std::string_view section, const Zel::PString& key)
{
    Zel::PString value;
    if (cache == nullptr) {
        ReadValue(section, key, value);
        return value;
    }
    KADSettingsCache::Key name(section, key.View());
    std::lock_guard<std::mutex> hold(cache->lock);
    auto found = cache->values.find(name);
    if (found != cache->values.end())
        return Zel::PString(found->second);
    // A read that failed is not kept: the next question asks the index again.
    if (!ReadValue(section, key, value))
        return value;
    // Keys come from clients: a client asking for ever new ones must not
    // grow the daemon without end. The few every start-up asks for are kept
    // again by the next question.
    if (cache->values.size() >= KADSettingsCache::MaxValues)
        cache->values.clear();
    cache->values.emplace(std::move(name), std::string(value.View()));
    return value;
}

bool KADSettingsStore::SetValue(std::string_view section, const Zel::PString& key, const Zel::PString& value)
{
    if (!connection.Exec("BEGIN IMMEDIATE"))
        return false;
    SoupHandle soup;
    LoadSection(section, soup);
    // A stored section is copied before it is changed: the loaded handle may
    // read from the bytes it was loaded from.
    SoupHandle changed;
    changed.Copy(soup);
    changed.SetNamedTag(key, value);
    // Inside the transaction: the values are forgotten once it has ended.
    bool committed = false;
    if (WriteSection(section, changed))
        committed = connection.Exec("COMMIT");
    else
        connection.Exec("ROLLBACK");
    ForgetValues();
    return committed;
}

bool KADSettingsStore::WriteSection(std::string_view section, const SoupHandle& soup)
{
    if (soup.CountTags() == 0)
        return DeleteSection(section);
    TBuffer stream;
    WriteBinarySoup(stream, soup);
    KADStatement store(connection, "INSERT OR REPLACE INTO settings (section, soup) VALUES (?, ?)");
    store.BindText(1, section);
    store.BindBlob(2, stream.Data(), static_cast<std::size_t>(stream.DataLength()));
    return store.Run();
}

bool KADSettingsStore::DeleteSection(std::string_view section)
{
    KADStatement remove(connection, "DELETE FROM settings WHERE section = ?");
    remove.BindText(1, section);
    return remove.Run();
}

bool KADSettingsStore::ReadValue(std::string_view section, const Zel::PString& key, Zel::PString& value)
{
    SoupHandle soup;
    bool read = LoadSection(section, soup);
    value = soup.GetNamedTag(key);
    return read;
}

void KADSettingsStore::ForgetValues()
{
    if (cache == nullptr)
        return;
    std::lock_guard<std::mutex> hold(cache->lock);
    cache->values.clear();
}
