// Nothing of a document is shown in the top layer, which is drawn above the whole window: its
// popovers and modal dialogs never open (whatever opens them: a button's target or command, a
// hover, the library's calls: they announce that they open, and stay closed when told so), and
// an element of it that is shown full screen (a video's own controls can ask for it) leaves full
// screen at once, as full screen is told only once shown. Select pickers, the last way into the
// top layer, go with the pseudo-elements that styles.js drops.

"use strict";

function guardTopLayer(win, boxes) {
  const doc = win.document;
  win.addEventListener(
    "beforetoggle",
    (e) => {
      if (e.newState === "open" && boxes.holding(e.target)) e.preventDefault();
    },
    true
  );
  win.addEventListener(
    "command",
    (e) => {
      if (
        boxes.holding(e.target) &&
        /^(show-modal|show-popover|toggle-popover)$/.test(String(e.command))
      )
        e.preventDefault();
    },
    true
  );
  const leaveFullScreen = () => {
    const shown = doc.fullscreenElement || doc.webkitFullscreenElement;
    if (!shown || !boxes.holding(shown)) return;
    if (doc.exitFullscreen) doc.exitFullscreen().catch(() => {});
    else if (doc.webkitExitFullscreen) doc.webkitExitFullscreen();
  };
  doc.addEventListener("fullscreenchange", leaveFullScreen, true);
  doc.addEventListener("webkitfullscreenchange", leaveFullScreen, true);
}

module.exports = { guardTopLayer };
