#!/usr/bin/env bash
# Desktop test: the real mirevel-app under Xvfb with a small window manager.
#   desktop_test.sh <mirevel-app> <output folder for the screenshots>
# Starts its own Xvfb and openbox on a free display and stops them, and the app, by pid.
set -euo pipefail
app=$(realpath "$1")
out=${2:-.}
mkdir -p "$out"
work=$(mktemp -d /tmp/mirevel-desktop-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # wait_for <seconds> <command...>
  local limit=$1; shift
  for ((t = 0; t < limit * 10; t++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Xvfb picks a free display itself and writes its number once it serves clients (-displayfd), so
# that runs side by side never take the same one. -noreset: else the server resets whenever its
# last client leaves and refuses the clients that connect meanwhile; openbox, started just after
# a probe had left, was refused so now and then, and the window was never managed.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
xvfb_ready() { grep -qx '[0-9][0-9]*' "$work/display" || ! kill -0 "$xvfb_pid" 2>/dev/null; }
wait_for 20 xvfb_ready || true
grep -qx '[0-9][0-9]*' "$work/display" ||
  fail "Xvfb did not start (display file: '$(cat "$work/display")'): $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
# The first key sent through the XTEST device (xdotool) moves the core keyboard over to that
# device, and openbox is told that the keyboard's mapping changed: it then drops and takes again
# the grabs of all its key bindings, and a key that comes meanwhile (the F4 of alt+F4, a few
# milliseconds after the alt) goes to the window instead, which then never closes. One key sent
# before openbox runs makes that move while no client is there to hear of it.
xdotool key shift || fail "xdotool could not send a key to $DISPLAY"
# Openbox announces itself on the root window while it is still starting, and a window mapped
# from then until its event loop runs can be left unmanaged: the map request waits unread until
# some other event reaches the window manager (and then the window is never maximised). The
# command given with --startup runs once the start is over, so the app is started after it.
wm_ready_file=$work/openbox-ready
openbox --sm-disable --startup "touch '$wm_ready_file'" >"$work/openbox.log" 2>&1 &
wm_pid=$!
pids+=("$wm_pid")
wm_check() { xprop -root _NET_SUPPORTING_WM_CHECK 2>&1; }
wm_seen() {  # what the display shows of the window manager, for failure messages
  local alive=running started=no
  kill -0 "$wm_pid" 2>/dev/null || alive=gone
  [[ -e $wm_ready_file ]] && started=yes
  echo "openbox $alive, start finished: $started; $(wm_check); openbox log: $(tail -c 2000 "$work/openbox.log")"
}
wm_ready() { [[ -e $wm_ready_file ]] || ! kill -0 "$wm_pid" 2>/dev/null; }
wait_for 20 wm_ready || true
[[ -e $wm_ready_file && $(wm_check) == *"window id #"* ]] && kill -0 "$wm_pid" 2>/dev/null ||
  fail "openbox did not start on $DISPLAY: $(wm_seen)"

export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export HOME=$work/home
mkdir -p "$XDG_DATA_HOME" "$HOME"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1
# A session bus that is not there: with no address GTK's accessibility bridge forks to run
# dbus-launch while the app's first threads may still run, and in a sanitizer build that child
# can hang in the allocator before it gets to exec, the app waiting for it for ever.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus

# ---- Without a display: one line that says what is missing, and exit status 1 ----------------
nodisplay=29999
while [[ -e /tmp/.X11-unix/X$nodisplay ]]; do nodisplay=$((nodisplay - 1)); done
no_display_says_one_line() {  # no_display_says_one_line <DISPLAY> [wrapper...]
  local d=$1; shift
  local status=0 said
  said=$(cd "$work" && env -u WAYLAND_DISPLAY DISPLAY="$d" "$@" "$app" 2>&1) || status=$?
  [[ $status == 1 ]] || fail "exit status $status with DISPLAY='$d' $* (want 1): $said"
  [[ $said != *$'\n'* ]] || fail "more than one line with DISPLAY='$d' $*: $said"
  [[ $said == "mirevel-app needs a graphical display: "* ]] || fail "with DISPLAY='$d' $*: $said"
}
for d in "" ":$nodisplay"; do no_display_says_one_line "$d"; done
# Without a writable /dev/shm the database driver, which starts before main, has something to
# say too; it must not reach the terminal. Needs user namespaces; skipped where there are none.
if unshare -rm true 2>/dev/null; then
  no_display_says_one_line ":$nodisplay" unshare -rm sh -c \
    'mount -t tmpfs -o ro none /dev/shm && exec "$@"' sh
fi

app_windows() { xdotool search --onlyvisible --name '^Mirevel App$' 2>/dev/null || true; }
window_seen() {  # window_seen <window id>: its state and geometry, for failure messages
  local geometry
  geometry=$(xwininfo -id "$1" 2>&1 | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $2} /Height:/ {h = $2} END {printf "%sx%s+%s+%s", w, h, x, y}')
  echo "window $1: $(xprop -id "$1" _NET_WM_STATE 2>&1); geometry $geometry;" \
    "$(xprop -id "$1" WM_STATE 2>&1 | tr -s '\n\t' '  ')"
}
maximised() {  # maximised <window id>
  local state
  state=$(xprop -id "$1" _NET_WM_STATE 2>&1)
  [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
app_seen() {  # whether the app runs, and the end of its error output
  local alive=running
  kill -0 "$app_pid" 2>/dev/null || alive=gone
  echo "app $alive; its error output ends: $(tail -c 2000 "$work/app.err" 2>/dev/null)"
}
log_has() { grep -qF -- "$2" "$1" 2>/dev/null; }

start_app() {  # start_app <log> [env...]
  local log=$1; shift
  (cd "$work" && exec env MIREVEL_TEST_IPC_LOG="$log" "$@" "$app" >>"$work/app.out" 2>>"$work/app.err") &
  app_pid=$!
  pids+=("$app_pid")
}

close_app_and_expect_0() {
  local win=$1
  xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
  wait_for 30 bash -c "! kill -0 $app_pid 2>/dev/null" ||
    fail "the app did not end when its window closed: $(window_seen "$win"); $(app_seen); $(wm_seen)"
  local status=0
  wait "$app_pid" || status=$?
  [[ $status == 0 ]] || fail "exit status $status after closing the window (want 0); $(app_seen)"
}

# ---- Run 1: fetch path ------------------------------------------------------------------------
# The page is the real UI from the embedded assets; a test script adds one known call and one
# unknown name once the page has loaded.
cat >"$work/greet.js" <<'JS'
window.addEventListener("load", function () {
  window.__MIREVEL__.invoke("greet", { name: "Mirevel" }).then(function () {
    return window.__MIREVEL__.invoke("Greet", { name: "Mirevel" });
  }).catch(function () {});
});
JS
log1=$work/ipc1.log
start_app "$log1" MIREVEL_TEST_SCRIPT="$work/greet.js"
wait_for 90 log_has "$log1" 'Greet error' ||
  fail "no answer reached the page: answer log '$(cat "$log1" 2>/dev/null)'; $(app_seen)"
log_has "$log1" "fetch greet ok \"Hello, Mirevel! " || fail "greet answer missing: $(cat "$log1")"
log_has "$log1" "fetch Greet error Command Greet not found" || fail "unknown name not refused: $(cat "$log1")"
[[ $(grep -cE ' (greet|Greet) ' "$log1") == 2 ]] || fail "each call must be answered once: $(cat "$log1")"
# The UI itself mounted and made its start-up calls.
wait_for 30 log_has "$log1" " get_offline_novels " || fail "the UI did not start: $(cat "$log1")"

wins=$(app_windows)
[[ $(wc -w <<<"$wins") == 1 ]] || fail "want exactly one window titled Mirevel App, got: $wins"
win=$wins
wait_for 20 maximised "$win" || fail "not maximised: $(window_seen "$win"); $(wm_seen)"
width=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
[[ $width -ge 1500 ]] || fail "maximised window is only $width px wide: $(window_seen "$win")"
sleep 1
import -window root "$out/desktop_fetch.png"
# Start-up wrote nothing into the app's data folder.
[[ ! -e $XDG_DATA_HOME/com.farwhist.mirevel ]] ||
  fail "start-up wrote into the data folder: $(find "$XDG_DATA_HOME/com.farwhist.mirevel")"
close_app_and_expect_0 "$win"

# ---- Run 2: script-message path, navigation and new windows blocked, links to the opener -------
cat >"$work/drive.js" <<'JS'
window.addEventListener("load", function () {
  window.__MIREVEL__.invoke("greet", { name: "Mirevel" }).then(function () {
    return window.__MIREVEL__.invoke("Greet", { name: "Mirevel" });
  }).catch(function () {});
  var a = document.createElement("a");
  a.href = "https://example.org/from-link";
  a.textContent = "external link";
  a.style.cssText = "position:fixed;left:0;top:0;width:400px;height:200px;display:block;" +
                    "background:#cde;z-index:9;font-size:30px";
  document.body.appendChild(a);
  window.__probe = "same-document";
  window.open("https://example.org/popup");
  var frame = document.createElement("iframe");
  frame.src = "https://example.org/frame";
  document.body.appendChild(frame);
  setTimeout(function () { location.href = "https://example.org/away"; }, 200);
  // Calls that skip the injected script (no token) are refused on both paths.
  fetch("mirevel-ipc://localhost/greet", { method: "POST", body: '{"name":"x"}' })
    .then(function (r) { return r.status; }, function () { return "neterr"; })
    .then(function (s) { window.__probe += "-" + s; });
  window.webkit.messageHandlers.mirevelIpc
    .postMessage({ cmd: "greet", token: "guess", raw: false, body: '{"name":"x"}' })
    .then(function (r) { window.__probe += "-" + r.ok; });
  setTimeout(function () { window.__MIREVEL__.invoke("greet", { name: window.__probe }); }, 2000);
  // WebKit lets its JavaScript context of script messages go some seconds after the last one
  // (about ten in WebKitGTK 2.50); a call after a quiet while is read in a new one.
  setTimeout(function () { window.__MIREVEL__.invoke("greet", { name: "after a quiet while" }); },
             15000);
});
JS
log2=$work/ipc2.log
opened=$work/opened.log
start_app "$log2" MIREVEL_TEST_IPC=message MIREVEL_TEST_SCRIPT="$work/drive.js" \
  MIREVEL_TEST_OPENED_URLS="$opened"
wait_for 90 log_has "$log2" 'Hello, same-document' ||
  fail "the page left its document or stopped answering: answer log '$(cat "$log2" 2>/dev/null)'; $(app_seen)"
log_has "$log2" "message greet ok \"Hello, Mirevel! " || fail "message path: $(cat "$log2")"
grep -qE 'Hello, same-document-(403-false|false-403)!' "$log2" || fail "tokenless calls: $(cat "$log2")"
[[ $(grep ' greet ' "$log2" | grep -vc 'after a quiet while') == 2 ]] ||
  fail "a refused call reached the handler: $(cat "$log2")"
log_has "$log2" "message Greet error Command Greet not found" || fail "message path: $(cat "$log2")"
wins=$(app_windows)
[[ $(wc -w <<<"$wins") == 1 ]] || fail "a second window opened: $wins"
win=$wins
wait_for 20 maximised "$win" || fail "not maximised: $(window_seen "$win"); $(wm_seen)"
# A real click on the external link goes to the opener, not into the window.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 200)) $((Y + 100)) click 1
wait_for 20 test -s "$opened" || fail "the link was not handed to the opener: clicked at" \
  "$((X + 200)),$((Y + 100)) in $(window_seen "$win"); answer log '$(cat "$log2")'; $(app_seen)"
sleep 1
import -window root "$out/desktop_message.png"
[[ $(cat "$opened") == "https://example.org/from-link" ]] || fail "opener got: $(cat "$opened")"
[[ -n $(app_windows) ]] || fail "window gone: $(app_seen)"
wait_for 60 log_has "$log2" 'message greet ok "Hello, after a quiet while! ' ||
  fail "no answer after a quiet while: answer log '$(cat "$log2")'; $(app_seen)"
close_app_and_expect_0 "$win"

# ---- Run 3: the page's dark background before the UI's style sheet applies --------------------
# A page with only the page shell sheet's light root rule, and no UI to replace it: the window
# must show the UI's page background, not a light frame.
cat >"$work/light.html" <<'HTML'
<!DOCTYPE html><html><head><style>:root { background-color: #f6f6f6; }</style></head><body></body></html>
HTML
cat >"$work/loaded.js" <<'JS'
window.addEventListener("load", function () {
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { window.__MIREVEL__.invoke("greet", { name: "painted" }); });
  });
});
JS
log3=$work/ipc3.log
start_app "$log3" MIREVEL_TEST_PAGE="$work/light.html" MIREVEL_TEST_SCRIPT="$work/loaded.js"
wait_for 90 log_has "$log3" 'Hello, painted' ||
  fail "the test page did not load: answer log '$(cat "$log3" 2>/dev/null)'; $(app_seen)"
win=$(app_windows)
[[ $(wc -w <<<"$win") == 1 ]] || fail "want exactly one window titled Mirevel App, got: $win"
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 0.5
import -window root "$out/desktop_background.png"
colour=$(convert "$out/desktop_background.png" -crop "1x1+$((X + WIDTH / 2))+$((Y + HEIGHT / 2))" \
  -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)
want=$(sed -n 's/^#define MIREVEL_PAGE_BACKGROUND "\(.*\)"$/\1/p' \
  "$(dirname "$app")/shell/gtk/gen/page_background.hpp" | tr a-f A-F)
[[ -n $want && $colour == "$want" ]] || fail "the page shows $colour before the UI, want $want"
close_app_and_expect_0 "$win"
echo "desktop test passed"
