#pragma once
// Reading a command's arguments from its request: the JSON object of named arguments, parsed
// once on first use and bounded, each argument read as the type the command declares it with,
// and the offline store and application handle that a body may take before its arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "backend/commands/offline_saving.hpp"
#include "backend/offline/managed_storage.hpp"
#include "backend/shell/app.hpp"
#include "common/expected.hpp"
#include "common/json_read.hpp"
#include "common/json_value.hpp"

namespace lib {

// Bounds of one call's arguments, far above any real call: the largest the page sends is a
// novel record taken from the catalogue (a database document is at most 16 MiB; a real one, its
// cover included, is well under 1 MiB, with a few dozen values). They keep one call's parse
// and its memory small: a value costs some 40 bytes however short its text.
inline constexpr std::size_t kMaxArgumentBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxArgumentValues = 100'000;

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The C++ type a body takes for an argument: the type the argument is declared with (what the
// page sends), and its reader.
template <class T>
struct ArgType;
template <>
struct ArgType<std::string> {
  using declared = std::string;
  static constexpr auto read = &common::json::read_string;
};
template <>
struct ArgType<std::uint64_t> {
  using declared = std::uint64_t;
  static constexpr auto read = &common::json::read_index;
};
template <>
struct ArgType<bool> {
  using declared = bool;
  static constexpr auto read = &common::json::read_bool;
};
// The novel sent for saving: of the catalogue record the page sends, the values saving needs,
// read strictly (see read_novel_for_offline).
template <>
struct ArgType<commands::NovelForOffline> {
  using declared = common::records::Novel;
  static constexpr auto read = &commands::read_novel_for_offline;
};
template <class T>
requires requires {
  T::json_record();
}
struct ArgType<T> {
  using declared = T;
  static constexpr auto read = &common::json::read<T>;
};

// One request being run: its name, its injected values and its arguments, parsed on first use
// (a command that reads no argument accepts any payload, bytes included).
class Call {
 public:
  explicit Call(shell::InvokeRequest& request) : request_(request) {}

  const std::string& command() const { return request_.command; }
  shell::AppHandle app() const { return request_.app; }
  common::Expected<offline::ManagedStorage*> storage() const;

  // The arguments under `keys`, read as the types T in order; the first that fails ends the
  // read with its full error text.
  template <class... T>
  common::Expected<std::tuple<T...>> args(const std::array<std::string_view, sizeof...(T)>& keys) {
    std::tuple<std::optional<T>...> read;
    std::string error;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_one<T>(keys[I], std::get<I>(read), error) && ...);
    }
    (std::index_sequence_for<T...>{});
    if (!ok) return common::unexpected(std::move(error));
    return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, read);
  }

 private:
  template <class T>
  bool read_one(std::string_view key, std::optional<T>& out, std::string& error) {
    auto found = lookup(key);
    if (!found) {
      error = invalid_args(key, command(), found.error());
      return false;
    }
    auto value = ArgType<T>::read(**found);
    if (!value) {
      error = invalid_args(key, command(), value.error());
      return false;
    }
    out.emplace(std::move(*value));
    return true;
  }

  // The value under `key`, or the reason it cannot be had.
  common::Expected<const common::json::Value*> lookup(std::string_view key);
  void parse();

  shell::InvokeRequest& request_;
  bool parsed_ = false;
  std::optional<common::json::Value> arguments_;  // set only when the payload is a JSON object
  std::optional<std::string> parse_error_;        // set when the payload is past a bound
};

}  // namespace lib
