// The root component: the state that the views share, the start-up calls and the view switch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/pure/records.hpp"
#include "ui/app/pure/view_state.hpp"
#include "ui/runtime/dom.hpp"

namespace app {

class App {
 public:
  App();
  // Appends the root element to `parent` and starts the start-up calls.
  void mount(const rt::val& parent);

 private:
  rt::El build();
  rt::El build_view(const ViewState& state);
  void start_up();

  rt::Scope root_;
  rt::Signal<ViewState> view_{view::Login{}};
  rt::Signal<std::optional<User>> current_user_;
  rt::Signal<std::vector<Novel>> novels_;
  rt::Signal<bool> loading_{false};
  rt::Signal<std::optional<std::string>> error_;
  rt::Signal<std::size_t> current_page_{0};
  rt::Signal<std::string> search_query_;
  rt::Signal<bool> is_online_{true};
  // Indices into novels_ of the novels that match search_query_.
  std::optional<rt::Memo<std::vector<std::size_t>>> matches_;
  std::optional<rt::Memo<std::size_t>> total_pages_;
};

// The UI's stylesheet, compiled into the module.
extern const char* const kStyleSheet;

}  // namespace app
