// Web-fetch settings of the daemon: time-outs, size cap and the address rewrite table, from kaddaemon.cfg.
#include "daemon/web_query_config.h"

#include "soup/soup_handle.h"
#include "zel/pstring.h"

namespace {

std::int64_t Milliseconds(const SoupHandle& soup, const char* tag, std::int64_t defaultMs)
{
    // The default goes in as whole seconds and the tag's seconds come back widened to 64 bits
    // before the multiply; with no tag, 15000 ms becomes 15 and then 15000 again.
    return std::int64_t(soup.GetNamedTagAsInt(Zel::PString(tag), static_cast<std::int32_t>(defaultMs / 1000))) * 1000;
}

void ReadRewrites(const SoupHandle& soup, std::vector<KADWebRewrite>& rewrites)
{
    SoupHandle table = soup.GetNamedSoup(Zel::PString("web-rewrite"));
    for (std::int32_t index = 0; index < table.CountTags(); ++index) {
        SoupHandle rule = table.GetIndexedSoup(index);
        Zel::PString from = rule.GetNamedTag(Zel::PString("from"));
        Zel::PString to = rule.GetNamedTag(Zel::PString("to"));
        // A rule that lacks either address is skipped, not kept half-filled.
        if (from.IsEmpty() || to.IsEmpty())
            continue;
        // Rules keep their index order, which is the order they are appended in.
        rewrites.push_back(KADWebRewrite{std::string(from.View()), std::string(to.View())});
    }
}

}  // namespace

KADWebConfig KADWebConfigFrom(const SoupHandle& soup)
{
    KADWebConfig config;
    config.connectTimeoutMs = Milliseconds(soup, "web-connect-timeout", config.connectTimeoutMs);
    config.totalTimeoutMs = Milliseconds(soup, "web-total-timeout", config.totalTimeoutMs);
    // Read as plain bytes with no unit change; the 512 MiB default fits the 32-bit argument.
    config.maxBytes = soup.GetNamedTagAsInt(Zel::PString("web-max-bytes"), static_cast<std::int32_t>(config.maxBytes));
    ReadRewrites(soup, config.rewrites);
    return config;
}
