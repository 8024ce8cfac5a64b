#include "backend/commands/offline_library.hpp"

#include <optional>
#include <vector>

namespace commands {

Answer get_offline_novels(offline::ManagedStorage& storage) {
  std::vector<offline::OfflineNovel> copies;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    for (const auto* novel : held->storage().get_all_novels()) copies.push_back(*novel);
  }
  Json out = Json::array();
  for (const auto& novel : copies) out.push_back(offline::to_json(novel));
  return out;
}

Answer get_offline_novel(offline::ManagedStorage& storage, const std::string& novel_id) {
  std::optional<offline::OfflineNovel> copy;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    if (const auto* novel = held->storage().get_novel(novel_id)) copy = *novel;
  }
  return copy ? offline::to_json(*copy) : Json(nullptr);
}

Answer get_offline_chapter(offline::ManagedStorage& storage, const std::string& novel_id,
                                  const std::string& chapter_id) {
  std::optional<offline::OfflineChapter> copy;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    if (const auto* chapter = held->storage().get_chapter(novel_id, chapter_id)) copy = *chapter;
  }
  return copy ? offline::to_json(*copy) : Json(nullptr);
}

Answer is_chapter_downloaded(offline::ManagedStorage& storage, const std::string& novel_id,
                                    const std::string& chapter_id) {
  bool found;
  {
    auto held = offline::lock(storage);
    if (!held) return common::unexpected(held.error());
    found = held->storage().is_chapter_downloaded(novel_id, chapter_id);
  }
  return Json(found);
}

Answer remove_offline_novel(offline::ManagedStorage& storage, const std::string& novel_id) {
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  if (!held->storage().remove_novel(novel_id)) return Json(false);
  // A failed save leaves the removal in memory; the next successful save writes it.
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return Json(true);
}

Answer remove_offline_chapter(offline::ManagedStorage& storage, const std::string& novel_id,
                                     const std::string& chapter_id) {
  auto held = offline::lock(storage);
  if (!held) return common::unexpected(held.error());
  auto removed = held->storage().remove_chapter(novel_id, chapter_id);
  if (!removed) return common::unexpected(removed.error());
  if (!*removed) return Json(false);
  if (auto saved = held->save(); !saved) return common::unexpected(saved.error());
  return Json(true);
}

}  // namespace commands
