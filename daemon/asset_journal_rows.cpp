// The change journal's rows in the index, and the folder steps their two phases stand for.
#include "daemon/asset_journal_rows.h"

#include <sqlite3.h>

#include <ctime>

#include "daemon/asset_folders.h"
#include "daemon/folder_moves.h"
#include "daemon/store_connection.h"
#include "platform/folders.h"

// Puts a newline between lines and none after the last. An empty vector gives an empty string, and
// {"a", "b"} gives "a\nb".
std::string KADJournalLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    return joined;
}

// Splits on newlines and skips empty pieces, so "a\n\nb\n" gives {"a", "b"}. A trailing newline
// adds nothing, and an empty text gives no lines.
std::vector<std::string> KADJournalLinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        // Steps past the newline. When no newline was found, end is text.size(), so this ends the
        // loop.
        start = end + 1;
    }
    return lines;
}

std::string KADJournalPlanText(const std::vector<KADSetAside>& plan)
{
    std::vector<std::string> lines;
    for (const KADSetAside& entry : plan) {
        lines.push_back(entry.folder);
        lines.push_back(entry.place);
    }
    return KADJournalLines(lines);
}

// Reads the lines two at a time, folder then place, as KADJournalPlanText wrote them. The i + 1
// bound drops an unpaired last line, so three lines give one entry.
std::vector<KADSetAside> KADJournalPlanOf(const std::string& text)
{
    std::vector<std::string> lines = KADJournalLinesOf(text);
    std::vector<KADSetAside> plan;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
        plan.push_back(KADSetAside{lines[i], lines[i + 1]});
    return plan;
}

namespace {

constexpr char CopySeparator = '\t';

}  // namespace

// Writes one line per folder, in the order of `folders`. A miss for that folder with a non-empty
// copy appends a tab and the copy, so {"/x"} with a miss for "/x" copied as "c" gives "/x\tc".
// Folders without such a miss stay bare.
std::string KADJournalLeavingText(const std::vector<std::string>& folders, const std::vector<KADTrashMiss>& misses)
{
    std::vector<std::string> lines;
    for (const std::string& folder : folders) {
        std::string line = folder;
        for (const KADTrashMiss& miss : misses)
            if (miss.folder == folder && !miss.copy.empty())
                line += CopySeparator + miss.copy;
        lines.push_back(std::move(line));
    }
    return KADJournalLines(lines);
}

bool KADAnyCopied(const std::vector<KADTrashMiss>& misses)
{
    for (const KADTrashMiss& miss : misses)
        if (!miss.copy.empty())
            return true;
    return false;
}

// Splits each line at its first tab into folder and copy. With no tab, substr(0, npos) takes the
// whole line and the copy stays empty.
std::vector<KADTrashMiss> KADJournalLeavingOf(const std::string& text)
{
    std::vector<KADTrashMiss> leaving;
    for (const std::string& line : KADJournalLinesOf(text)) {
        KADTrashMiss one;
        const std::size_t tab = line.find(CopySeparator);
        one.folder = line.substr(0, tab);
        if (tab != std::string::npos)
            one.copy = line.substr(tab + 1);
        leaving.push_back(std::move(one));
    }
    return leaving;
}

std::int64_t KADJournalInsert(KADStoreConnection& connection, const char* kind, const KUID& id,
                              const std::string& source, const std::string& old)
{
    // The literal '' for dst marks the row's first phase. Recovery rolls such a row back rather
    // than forward.
    KADStatement insert(connection, "INSERT INTO op_journal (kind, user, content, version, src, dst, old, created)"
                                    " VALUES (?, ?, ?, ?, ?, '', ?, ?)");
    insert.BindText(1, kind);
    insert.BindInt64(2, id.user);
    insert.BindInt64(3, id.content);
    insert.BindInt64(4, id.version);
    insert.BindText(5, source);
    insert.BindText(6, old);
    // The creation time is stored in seconds from time(); no query shown here reads it.
    insert.BindInt64(7, static_cast<std::int64_t>(std::time(nullptr)));
    if (!insert.Run())
        return 0;
    // A failed Run gives 0, which callers take as failure. Otherwise this is the connection's most
    // recently inserted rowid.
    return sqlite3_last_insert_rowid(connection.Handle());
}

bool KADJournalUpdate(KADStoreConnection& connection, std::int64_t journalId, const std::string& source,
                      const std::string& destination, const std::string& old)
{
    KADStatement update(connection, "UPDATE op_journal SET src = ?, dst = ?, old = ? WHERE op_id = ?");
    update.BindText(1, source);
    update.BindText(2, destination);
    update.BindText(3, old);
    update.BindInt64(4, journalId);
    // sqlite3_changes counts the rows changed by the last statement on this connection. An id that
    // matches no row gives 0, and so false.
    return update.Run() && sqlite3_changes(connection.Handle()) == 1;
}

bool KADJournalUpdateLeaving(KADStoreConnection& connection, std::int64_t journalId, const std::string& old)
{
    KADStatement update(connection, "UPDATE op_journal SET old = ? WHERE op_id = ?");
    update.BindText(1, old);
    update.BindInt64(2, journalId);
    return update.Run() && sqlite3_changes(connection.Handle()) == 1;
}

bool KADJournalDelete(KADStoreConnection& connection, std::int64_t journalId)
{
    KADStatement remove(connection, "DELETE FROM op_journal WHERE op_id = ?");
    remove.BindInt64(1, journalId);
    // Has no changes check, unlike the updates. Deleting an id that is already gone still returns
    // true, so recovery's deletion of a finished row does not fail on a missing row.
    return remove.Run();
}

std::string KADSetAsideName(const std::string& folder, const std::string& tag)
{
    // Stays in the same parent folder: "/a/b/rev3" with tag "t" gives "/a/b/.staging-t-rev3".
    return Platform::ParentFolder(folder) + "/.staging-" + tag + "-" + Platform::LeafName(folder);
}

bool KADUndoSetAside(const std::string& root, const KUID& id, const std::vector<KADSetAside>& plan)
{
    bool ok = true;
    for (auto entry = plan.rbegin(); entry != plan.rend(); ++entry) {
        // A set-aside folder that no longer exists counts as already put back.
        if (!KADFolderExists(entry->folder))
            continue;
        std::string reason;
        if (!KADFolderExists(entry->place))
            ok = KADRenameFolder(entry->folder, entry->place, reason) && ok;
        else
            ok = KADMoveToTrash(root, id, entry->folder) && ok;
    }
    return ok;
}

bool KADTrashAll(const std::string& root, const KUID& id, const std::vector<std::string>& folders, std::string& warning,
                 std::vector<KADTrashMiss>* misses)
{
    bool ok = true;
    // Every folder is tried even after one fails. The warning keeps only the text for the last
    // folder that stayed.
    for (const std::string& folder : folders) {
        std::string reason;
        KADTrashMiss miss;
        if (KADMoveToTrash(root, id, folder, &reason, true, &miss))
            continue;
        // The warning depends on the miss. A folder with a copy in the trash gets the "copied but
        // stays" text. A noRoom miss waits for room. Any other failure is retried only at the next
        // start.
        if (!miss.copy.empty())
            warning = "A replaced folder was copied to the trash but stays in its place as well (" + reason +
                      ") The asset database daemon tries to remove it again at the next edit or commit, and at its "
                      "next start.";
        else if (miss.noRoom)
            warning = "A replaced folder could not be moved to the trash yet (" + reason +
                      ") The asset database daemon tries again once there is room, and at its next start.";
        else
            warning = "A replaced folder could not be moved to the trash (" + reason +
                      ") The asset database daemon tries again at its next start.";
        if (misses != nullptr)
            misses->push_back(std::move(miss));
        ok = false;
    }
    return ok;
}
