// The offline library's reads and removals. Each locks the managed store itself. A read copies
// what it answers under the lock, and the registry writes the copy after the lock is let go
// (the whole list is written from a snapshot); a removal holds it through the rewrite of the
// file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/commands/answer.hpp"
#include "backend/offline/managed_storage.hpp"

namespace commands {

// Every stored novel with its chapters, in the store's map order, as compact JSON text written
// a piece at a time from a snapshot of the store: a copy of a large library, or its whole text,
// would double it.
common::Expected<Streamed<std::vector<offline::OfflineNovel>>> get_offline_novels(
    offline::ManagedStorage& storage);
// The novel, or none.
common::Expected<std::optional<offline::OfflineNovel>> get_offline_novel(
    offline::ManagedStorage& storage, const std::string& novel_id);
// The chapter, or none (also when the novel is not stored).
common::Expected<std::optional<offline::OfflineChapter>> get_offline_chapter(
    offline::ManagedStorage& storage, const std::string& novel_id, const std::string& chapter_id);
common::Expected<bool> is_chapter_downloaded(offline::ManagedStorage& storage,
                                             const std::string& novel_id,
                                             const std::string& chapter_id);
// true after a removal and a successful save; false (nothing written) when not stored.
common::Expected<bool> remove_offline_novel(offline::ManagedStorage& storage,
                                            const std::string& novel_id);
// As above; "Novel {id} not found" when the novel is not stored.
common::Expected<bool> remove_offline_chapter(offline::ManagedStorage& storage,
                                              const std::string& novel_id,
                                              const std::string& chapter_id);

}  // namespace commands
