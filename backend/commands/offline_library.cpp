/*
 * Answers questions about the stored novels and chapters and removes them, with one lock taken per
 * call and a failed lock returned as the error. Single-item reads copy the item out inside an
 * inner block, so the lock is gone before the caller gets the copy. Removals change the store in
 * memory first and then save under the same lock, so no other command gets in between the change
 * and its write.
 */
#include "backend/commands/offline_library.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "backend/offline/file_writer.hpp"

namespace commands {

common::Expected<Streamed<std::vector<offline::OfflineNovel>>> get_offline_novels(
    offline::ManagedStorage& storage) {
  // The return value is built before held is destroyed, so the snapshot itself is still taken
  // under the lock.
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  // The answer is written from a snapshot after the lock is let go, so a large library is
  // never held a second time as one text, and the store stays free for other commands.
  return Streamed<std::vector<offline::OfflineNovel>>{
      offline::compact_novels_pieces(held->storage().snapshot())};
}

common::Expected<std::optional<offline::OfflineNovel>> get_offline_novel(
    offline::ManagedStorage& storage, const std::string& novel_id) {
  std::optional<offline::OfflineNovel> copy;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    // get_novel returns a pointer into the store, which another command may change once the lock
    // is released, so the novel is copied here. A null pointer leaves copy empty.
    if (const auto* novel = held->storage().get_novel(novel_id)) copy = *novel;
  }
  return copy;
}

common::Expected<std::optional<offline::OfflineChapter>> get_offline_chapter(
    offline::ManagedStorage& storage, const std::string& novel_id, const std::string& chapter_id) {
  std::optional<offline::OfflineChapter> copy;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    if (const auto* chapter = held->storage().get_chapter(novel_id, chapter_id)) copy = *chapter;
  }
  return copy;
}

common::Expected<bool> is_chapter_downloaded(offline::ManagedStorage& storage,
                                             const std::string& novel_id,
                                             const std::string& chapter_id) {
  // Left unset because the one path to the final return assigns it inside the block.
  bool found;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    found = held->storage().is_chapter_downloaded(novel_id, chapter_id);
  }
  return found;
}

common::Expected<bool> remove_offline_novel(offline::ManagedStorage& storage,
                                            const std::string& novel_id) {
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  // After a removal whose save failed, a second call with the same id stops here and answers false
  // without saving.
  if (!held->storage().remove_novel(novel_id)) return false;
  // A failed save leaves the removal in memory; the next successful save writes it.
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return true;
}

common::Expected<bool> remove_offline_chapter(offline::ManagedStorage& storage,
                                              const std::string& novel_id,
                                              const std::string& chapter_id) {
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  // The result has two layers: an error means the novel is unknown, while a false value means the
  // novel is there without that chapter.
  auto removed = held->storage().remove_chapter(novel_id, chapter_id);
  if (!removed) return common::unexpected(removed.error());
  if (!*removed) return false;
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return true;
}

}  // namespace commands
