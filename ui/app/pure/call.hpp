// The parts of a command call that need no page: its arguments' JSON text, built from the
// values given by key. Its answer is read as the command's declared type by
// common::json::read_text (records objects only, by the UI's tables).
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/commands.hpp"
#include "common/expected.hpp"
#include "common/json_read.hpp"
#include "common/json_text_writer.hpp"
#include "common/json_value.hpp"
#include "common/json_write.hpp"
#include "ui/app/pure/records.hpp"
#include "ui/app/texts.hpp"

namespace app {

// The commands and their argument keys, as the views name them.
using cmd = common::cmd;
namespace arg = common::arg;

// Why a call did not give its answer.
struct Failure {
  bool rejected = false;  // the back end answered with an error text
  std::string text;       // that text, or the reader's diagnostic

  // As a view shows it: the back end's text as it is, a reader's after "Failed to parse: ".
  std::string shown() const { return rejected ? text : text::kParseFailed + text; }
};

// Adds `"key":value` to the members of an object being written (`value` is JSON text).
void append_member(std::string& members, std::string_view key, const std::string& value);

// The arguments of a call of the command C, each given by its key in the order C declares them:
// {arg::mongo_uri(""), arg::novel_id(id)}. Another key, one too few or too many do not compile.
template <class C>
class Arguments;
template <class Answer, class... K>
class Arguments<common::Command<Answer, K...>> {
 public:
  template <class... G>
  requires(!std::is_same_v<G, Arguments> && ...) Arguments(G... given) {
    static_assert(kDeclared<G...>,
                  "a call gives each of its command's arguments by key, arg::key(value), in the "
                  "order common/commands.hpp declares them");
    if constexpr (kDeclared<G...>) values_ = {std::move(given)...};
  }

  // The object the back end reads: the keys in the declared order, each value as compact JSON
  // text with a record's keys in its table's order. Invalid UTF-8 (text from the page may hold
  // lone surrogates) is replaced rather than refused: the strict writer would abort in a build
  // without exceptions.
  std::string json() const {
    std::string members;
    std::apply(
        [&](const auto&... given) {
          (append_member(members, K::key,
                         common::json::dump_compact(common::json::write(given.value))),
           ...);
        },
        values_);
    return "{" + members + "}";
  }

 private:
  // Whether the values given are the command's arguments, in order.
  template <class... G>
  static constexpr bool kDeclared = [] {
    if constexpr (sizeof...(G) != sizeof...(K)) {
      return false;
    } else {
      return (std::is_same_v<G, typename K::Given> && ...);
    }
  }();

  std::tuple<typename K::Given...> values_;
};

template <const auto& C>
using ArgumentsOf = Arguments<std::remove_cvref_t<decltype(C)>>;

}  // namespace app
