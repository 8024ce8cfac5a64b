#include "backend/documents/epub_book.hpp"

#include <pugixml.hpp>

#include <cstring>

#include "common/percent.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace documents {
namespace {

// Entities and CDATA only. pugixml reads nothing outside the buffer it is given: it never
// loads a DTD, never expands an external or user-defined entity and never touches the
// network; without parse_doctype a DOCTYPE (internal subset included) is skipped whole. Text
// that is only blanks is kept: it is part of a title such as "<b>The</b> <i>Big</i> Book".
constexpr unsigned kXmlOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                 pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPackageMediaType = "application/oebps-package+xml";
// Each look-up of a name may walk the whole directory: rootfiles without the package media type
// are looked up only so far. A container lists one or two.
constexpr std::size_t kMaxRootfilesLookedUp = 16;

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's name is in: the one its prefix, or the default namespace, is
// bound to on it or on the nearest element around it that binds it.
std::string_view namespace_of(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string binding =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n.type() == pugi::node_element; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(binding.c_str())) return a.value();
  }
  return {};
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && local_name(n) == name) return n;
  }
  return {};
}

// The node's text: all character data below it, in document order. Walked without recursion:
// the book decides how deep its elements nest.
std::string text_of(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node n = node.first_child(); n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      out += n.value();
    } else if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != node && !n.next_sibling()) n = n.parent();
    n = n == node ? pugi::xml_node() : n.next_sibling();
  }
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() &&
           (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) {
      ++i;
    }
    std::size_t j = i;
    while (j < list.size() && list[j] != ' ' && list[j] != '\t' && list[j] != '\n' &&
           list[j] != '\r') {
      ++j;
    }
    if (j > i && list.substr(i, j - i) == token) return true;
    i = j;
  }
  return false;
}

std::string archive_error(const ZipError& error) {
  if (error.os_error != 0) return "I/O Error: " + os_error_text(error.os_error);
  return "Archive Error: " + error.text;
}

// Reads and parses one XML document of the book.
common::Expected<void> load_xml(ZipArchive& archive, std::size_t index, pugi::xml_document& doc) {
  auto bytes = archive.read(index, kMaxXmlBytes);
  if (!bytes) return common::unexpected(archive_error(bytes.error()));
  const pugi::xml_parse_result result =
      doc.load_buffer(bytes->data(), bytes->size(), kXmlOptions, pugi::encoding_auto);
  if (!result) {
    return common::unexpected(std::string("XML Error: ") + result.description() + " at offset " +
                              std::to_string(result.offset));
  }
  return {};
}

}  // namespace

std::string resolve_href(std::string_view base_dir, std::string_view href) {
  if (const std::size_t hash = href.find('#'); hash != std::string_view::npos) {
    href = href.substr(0, hash);
  }
  const std::string decoded = common::percent_decode(href);
  std::string joined;
  if (!decoded.starts_with('/')) {
    joined.append(base_dir);
    joined.push_back('/');
  }
  joined += decoded;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

common::Expected<EpubBook> EpubBook::open(const std::string& path) {
  auto file = File::open_read(path);
  if (!file) return common::unexpected("I/O Error: " + os_error_text(file.error()));
  return open(std::move(*file));
}

common::Expected<EpubBook> EpubBook::open(File file, std::uint64_t resource_limit) {
  auto archive = ZipArchive::open(std::move(file));
  if (!archive) return common::unexpected(archive_error(archive.error()));
  EpubBook book(std::move(*archive), resource_limit);
  if (auto loaded = book.load(); !loaded) return common::unexpected(loaded.error());
  return book;
}

common::Expected<void> EpubBook::load() {
  const auto container_index = archive_.find("META-INF/container.xml");
  if (!container_index) return common::unexpected(std::string("Invalid EPub"));
  pugi::xml_document container;
  if (auto ok = load_xml(archive_, *container_index, container); !ok) return ok;

  // Depth-first walk for the first rootfile of the package document's media type: a
  // container may list other renditions first (a PDF, say). When none states that type (a
  // misspelt one, say), the first rootfile that names an entry of the archive, one that states
  // no media type before one that states another.
  std::optional<std::string> package_path;
  struct Other {
    std::string path;
    bool untyped;
  };
  std::vector<Other> others;
  for (pugi::xml_node n = container.first_child(); n;) {
    if (n.type() == pugi::node_element && local_name(n) == "rootfile" &&
        *n.attribute("full-path").value() != '\0') {
      const pugi::xml_attribute type = n.attribute("media-type");
      if (type && common::equals_ignoring_case(type.value(), kPackageMediaType)) {
        package_path = resolve_href("", n.attribute("full-path").value());
        break;
      }
      if (others.size() < kMaxRootfilesLookedUp) {
        others.push_back({resolve_href("", n.attribute("full-path").value()), !type});
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  std::optional<std::size_t> package_index;
  if (package_path) {
    package_index = archive_.find(*package_path);
  } else {
    for (const Other& other : others) {
      if (package_index && !other.untyped) continue;
      const auto index = archive_.find(other.path);
      if (!index) continue;
      package_path = other.path;
      package_index = index;
      if (other.untyped) break;
    }
  }
  if (!package_index) return common::unexpected(std::string("Invalid EPub"));
  pugi::xml_document doc;
  if (auto ok = load_xml(archive_, *package_index, doc); !ok) return ok;
  const pugi::xml_node package = doc.document_element();
  if (!package || local_name(package) != "package") {
    return common::unexpected(std::string("Invalid EPub"));
  }

  const std::size_t slash = package_path->rfind('/');
  const std::string base_dir =
      slash == std::string::npos ? std::string() : package_path->substr(0, slash);

  // Title and creator are the Dublin Core elements, whatever their prefix; a meta element or
  // another vocabulary's "title" is not the book's title.
  std::string cover_meta;
  for (pugi::xml_node n = child(package, "metadata").first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    const std::string_view name = local_name(n);
    if (name == "meta") {
      if (cover_meta.empty() && std::string_view(n.attribute("name").value()) == "cover") {
        cover_meta = n.attribute("content").value();
      }
      continue;
    }
    if (namespace_of(n) != kDublinCore) continue;
    if (name == "title" && !title_) title_ = text_of(n);
    if (name == "creator" && !creator_) creator_ = text_of(n);
  }

  std::string cover_image_id;
  for (pugi::xml_node n = child(package, "manifest").first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element || local_name(n) != "item") continue;
    const std::string id = n.attribute("id").value();
    Resource resource{resolve_href(base_dir, n.attribute("href").value()),
                      n.attribute("media-type").value(), n.attribute("properties").value()};
    if (cover_image_id.empty() && has_token(resource.properties, "cover-image")) {
      cover_image_id = id;
    }
    manifest_.try_emplace(id, std::move(resource));
  }

  for (pugi::xml_node n = child(package, "spine").first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && local_name(n) == "itemref") {
      spine_.emplace_back(n.attribute("idref").value());
    }
  }

  // EPUB 3 marks the cover's item itself; the EPUB 2 meta that names an item is the fallback.
  if (!cover_image_id.empty()) {
    cover_id_ = cover_image_id;
  } else if (manifest_.contains(cover_meta)) {
    cover_id_ = cover_meta;
  }
  return {};
}

std::optional<std::string> EpubBook::read_resource(const std::string& id) {
  const auto it = manifest_.find(id);
  if (it == manifest_.end()) return std::nullopt;
  const auto index = archive_.find(it->second.path);
  if (!index) return std::nullopt;
  auto bytes = archive_.read(*index, resource_limit_);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> EpubBook::cover() {
  if (cover_id_.empty()) return std::nullopt;
  return read_resource(cover_id_);
}

std::optional<std::string> EpubBook::spine_text(std::size_t index) {
  if (index >= spine_.size()) return std::nullopt;
  auto text = read_resource(spine_[index]);
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace documents
