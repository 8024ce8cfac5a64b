/*
 * Shows the login form and sends what was typed to the back end with the login command. The two
 * inputs write into signals, which the submit handler reads once to build the credentials.
 * `loading` locks the inputs and the submit button while the call runs, and `error` feeds the
 * message above the form. A successful answer that carries a user hands it to the caller's
 * callback; skipping goes through a callback of its own and sends nothing.
 */
#include "ui/app/invoke.hpp"
#include "ui/app/texts.hpp"
#include "ui/app/views.hpp"

namespace app {

using rt::El;

namespace {

// The input is bound both ways: typing sets `value`, and a change of `value` is written back to
// the field. `id` also ties the label to the input, so it must be unique on the page.
El labelled_input(const char* id, const char* label, const char* type, const char* placeholder,
                  rt::Signal<std::string> value, rt::Signal<bool> loading) {
  El input("input");
  input.cls("form-input")
      .attr("type", type)
      .attr("id", id)
      .attr("placeholder", placeholder)
      .prop_dyn("value", [value] { return value.get(); })
      .prop_dyn_bool("disabled", [loading] { return loading.get(); })
      .on("input", [value](const rt::Event& e) { value.set(e.target_value()); });
  return El("div").cls("form-group").child(El("label").attr("for", id).text(label)).child(input);
}

}  // namespace

El login_view(LoginProps props) {
  rt::Signal<std::string> username, password;
  rt::Signal<bool> loading(false);
  rt::Signal<std::optional<std::string>> error;

  auto submit = [=](const rt::Event& e) {
    // Keeps the browser from submitting the form itself, which would load a new page and lose the
    // app's state.
    e.prevent_default();
    // Set before the call so that the disabled button prevents a second login meanwhile; both
    // answer callbacks clear it.
    loading.set(true);
    error.set(std::nullopt);
    // Sent exactly as typed: no trimming, no checks.
    LoginCredentials credentials{username.get_untracked(), password.get_untracked()};
    auto on_success = props.on_login_success;
    invoke_as(
        cmd::login, {arg::mongo_uri(""), arg::credentials(std::move(credentials))},
        [=](LoginResponse r) {
          // A refused login still arrives as an answer, with the back end's own message. The
          // failure callback below handles a call that failed or an answer that could not be read,
          // and puts a prefix before the text.
          if (!r.success) {
            error.set(r.message);
          } else if (r.user && on_success) {
            // `r` is this callback's own copy, so the user can be moved out of it.
            on_success(std::move(*r.user));
          }
          loading.set(false);
        },
        [=](Failure f) {
          error.set(std::string(text::kLoginFailed) + f.text);
          loading.set(false);
        });
  };

  El form("form");
  form.cls("login-form")
      .on("submit", submit)
      .child(labelled_input("username", text::kUsernameLabel, "text", text::kUsernamePlaceholder,
                            username, loading))
      .child(labelled_input("password", text::kPasswordLabel, "password",
                            text::kPasswordPlaceholder, password, loading))
      .child(El("button")
                 .cls("login-submit-btn")
                 .attr("type", "submit")
                 .prop_dyn_bool("disabled",
                                [=] {
                                  // Only emptiness counts: a name with an empty password keeps the
                                  // button disabled, while a single space in each field enables
                                  // it. A disabled submit button also stops the Enter key from
                                  // submitting the form.
                                  return loading.get() || username.get().empty() ||
                                         password.get().empty();
                                })
                 .text_dyn([loading] {
                   return std::string(loading.get() ? text::kLoginPending : text::kLoginButton);
                 }));

  auto on_skip = props.on_skip;
  El footer("div");
  footer.cls("login-footer")
      .child(El("button")
                 .cls("skip-login-btn")
                 .text(text::kSkipLogin)
                 .on("click",
                     [on_skip](const rt::Event&) {
                       // The callback may be empty, and calling an empty std::function throws.
                       if (on_skip) on_skip();
                     }))
      .child(El("p")
                 .text(text::kNoAccount)
                 .child(El("a").attr("href", "#").cls("register-link").text(text::kRegister)));

  El card("div");
  card.cls("login-card")
      .child(El("h1").cls("login-title").text(text::kLoginTitle))
      .region([error]() -> std::optional<El> {
        const auto& e = error.get();
        // Without an error the region holds nothing, so no empty box stands above the form.
        if (!e) return std::nullopt;
        return El("div").cls("login-error").text(*e);
      })
      .child(form)
      .child(footer);

  return El("div").cls("login-view").child(El("div").cls("login-container").child(card));
}

}  // namespace app
