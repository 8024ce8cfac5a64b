// The page's side of the module's calls (ui/runtime/call.cpp): a call through the shell's
// object, and what a settled promise hands back to the module. The emscripten build puts this
// file at the start of the module's glue (--pre-js), where call.cpp's EM_JS blocks reach it; they
// only move values in and out of the module's memory. call_test.js runs it in Node.

// The promise of the call `cmd` through the shell's object `shell`, with the arguments' JSON
// text `argsJson` (null: none) and through invokeText when `asText` (the answer's JSON text as
// it came) or invoke (the parsed answer). Whatever fails, the promise rejects with the error.
// biome-ignore lint/correctness/noUnusedVariables: call.cpp's EM_JS blocks call it
function rtInvoke(shell, cmd, argsJson, asText) {
  try {
    const args = argsJson === null ? null : JSON.parse(argsJson);
    return Promise.resolve((asText ? shell.invokeText : shell.invoke).call(shell, cmd, args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// What the module gets of a settled promise: { ok, text }. With `isText`, a string that the
// promise gives is the text itself (JSON text already); anything else it gives is written as
// JSON text, null for nothing JSON can write, and a value JSON cannot write fails. A failure's
// text is its string, or the error as a text.
function rtSettledText(ok, value, isText) {
  if (!ok) return { ok: false, text: typeof value === "string" ? value : String(value) };
  if (isText && typeof value === "string") return { ok: true, text: value };
  var text;
  try {
    text = JSON.stringify(value === undefined ? null : value);
  } catch (e) {
    return { ok: false, text: String(e) };
  }
  return { ok: true, text: text === undefined ? "null" : text };
}

var rtEncoder = null;

// Calls deliver(ok, bytes) once `promise` (or a value, taken as a promise of it) settles, with
// the UTF-8 of its text (rtSettledText).
// biome-ignore lint/correctness/noUnusedVariables: call.cpp's EM_JS blocks call it
function rtWhenSettled(promise, isText, deliver) {
  var done = (ok, value) => {
    var settled = rtSettledText(ok, value, isText);
    rtEncoder = rtEncoder || new TextEncoder();
    deliver(settled.ok, rtEncoder.encode(settled.text));
  };
  Promise.resolve(promise).then(
    (value) => {
      done(true, value);
    },
    (error) => {
      done(false, error);
    }
  );
}
