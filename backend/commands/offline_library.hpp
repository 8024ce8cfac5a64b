// The offline library's synchronous commands: reads and removals. Each locks the managed
// store itself; reads turn their copy into JSON after the lock is released (the whole list is
// written under it), removals hold it through the rewrite of the file.
#pragma once

#include <string>

#include "backend/commands/answer.hpp"
#include "backend/offline/managed_storage.hpp"

namespace commands {

// Array of every stored novel with its chapters, in the store's map order, as compact JSON text
// written a piece at a time from a snapshot of the store: a copy of a large library, or its
// whole text, would double it.
StreamedAnswer get_offline_novels(offline::ManagedStorage& storage);
// The novel, or null.
Answer get_offline_novel(offline::ManagedStorage& storage, const std::string& novel_id);
// The chapter, or null (also when the novel is not stored).
Answer get_offline_chapter(offline::ManagedStorage& storage, const std::string& novel_id,
                                  const std::string& chapter_id);
// true or false.
Answer is_chapter_downloaded(offline::ManagedStorage& storage, const std::string& novel_id,
                                    const std::string& chapter_id);
// true after a removal and a successful save; false (nothing written) when not stored.
Answer remove_offline_novel(offline::ManagedStorage& storage, const std::string& novel_id);
// As above; "Novel {id} not found" when the novel is not stored.
Answer remove_offline_chapter(offline::ManagedStorage& storage, const std::string& novel_id,
                                     const std::string& chapter_id);

}  // namespace commands
