// Script loader of the UI module. The asset packer appends this file to the emscripten glue, which
// defines the module factory `MirevelUi`, to the HTML sanitiser library (DOMPurify, pinned by
// ui/package-lock.json) and to the text readers' way of showing a document (ui/documents/; see
// docs/ARCHITECTURE.md, "Documents in the page"), which it wraps so that they define `purify`
// and `sanitizer` in this module's scope and no global; all of it is served as one script
// module.
//
// The factory takes a Module object whose `instantiateWasm` hook we fill in: we fetch and compile
// the module ourselves (streaming first), the factory supplies the page bindings as imports, and
// once the instance is received it runs the module's `main`, which mounts the application.

// The shell publishes this object on `window` before any page script runs.
const shellGlobal = "@MIREVEL_GLOBAL@";
const defaultModuleName = "mirevel-app-ui_bg.wasm";

let loading = null; // promise of the first load; reset if it fails, so a later call may retry
let loaded = null; // the running module

// Hands a call to the shell as it is and returns the shell's promise untouched. It is given to
// the module as `Module.invoke`, so that a script holding the loaded module (the page's
// "MirevelUiLoaded" event carries it) can call the shell through it; the module's own calls do
// not: `app::invoke` calls the shell's object itself (`rt::invoke_global`, ui/runtime/call.cpp).
function invoke(cmd, args) {
  return globalThis[shellGlobal].invoke(cmd, args);
}

// The module's own bindings, given to it on the Module object: `invoke`, `purify`, the sanitiser
// library, and `sanitizer`, which builds from it the cleaning function that
// `app::set_sanitized_markup` cleans every document's markup with and that keeps its styles in
// its box (both run on the first call, when the first document is shown).
function moduleBindings() {
  return { invoke, purify, sanitizer };
}

function isFetchable(source) {
  return (
    typeof source === "string" ||
    (typeof URL === "function" && source instanceof URL) ||
    (typeof Request === "function" && source instanceof Request)
  );
}

// The page starts the module's fetch itself and hands over the response, or the module it has
// compiled from a response served as application/wasm. A path or URL given instead, that a
// page's `<link rel="preload" as="fetch">` names, is fetched with that link's integrity and
// credentials: the bytes that run are then checked against the page's value like the preload's
// (a fetch without it would run whatever it gets), and engines that match preloads by request
// can hand back the preloaded response.
function preloadOptions(source) {
  if (typeof document === "undefined" || (typeof Request === "function" && source instanceof Request))
    return undefined;
  const url = new URL(String(source), document.baseURI).href;
  for (const link of document.querySelectorAll('link[rel="preload"][as="fetch"]')) {
    if (link.href !== url) continue;
    const options = {};
    if (link.integrity) options.integrity = link.integrity;
    if (link.crossOrigin === "use-credentials") options.credentials = "include";
    return options;
  }
  return undefined;
}

async function instantiateFrom(source, imports) {
  if (typeof Response === "function" && source instanceof Response) {
    // Streaming compilation takes only a module served as application/wasm; a usable response
    // of another type is compiled from its whole body, which it still holds (the page's
    // integrity value, if it has one, was checked by the fetch that gave it). Any other response
    // fails with the streaming compiler's error.
    const usable = source.ok && ["basic", "cors", "default"].includes(source.type);
    const servedAsWasm = source.headers.get("Content-Type") === "application/wasm";
    if (typeof WebAssembly.instantiateStreaming === "function") {
      if (servedAsWasm || !usable) return await WebAssembly.instantiateStreaming(source, imports);
      console.warn(
        "The UI module was not served as application/wasm, so it cannot be compiled while " +
          "streaming; compiling it from the whole body instead.",
      );
    }
    return await WebAssembly.instantiate(await source.arrayBuffer(), imports);
  }
  const result = await WebAssembly.instantiate(source, imports);
  return result instanceof WebAssembly.Instance ? { instance: result, module: source } : result;
}

// Runs the factory with our hooks; `instantiate` gets the imports and yields {instance, module}.
function start(instantiate) {
  return new Promise((resolve, reject) => {
    const moduleArg = {
      ...moduleBindings(),
      instantiateWasm(imports, receive) {
        instantiate(imports)
          .then(({ instance, module }) => receive(instance, module))
          .catch(reject);
        return {};
      },
      onAbort(what) {
        reject(what instanceof Error ? what : new Error(String(what)));
      },
    };
    // The factory resolves after `main` has run, with moduleArg itself as the Module.
    MirevelUi(moduleArg).then(resolve, reject);
  });
}

// The initialiser: `module_or_path` may be a path, URL, request, response, bytes or a compiled
// module (or a promise of one). Resolves to the running Module once the application is mounted;
// later calls get the same Module without loading again.
export default function init(options) {
  if (loaded) return Promise.resolve(loaded);
  if (loading) return loading;
  let source = options && options.module_or_path;
  if (source === undefined) source = new URL(defaultModuleName, import.meta.url);
  loading = start(async (imports) => {
    let resolved = await source;
    let fetchOptions;
    if (isFetchable(resolved)) {
      fetchOptions = preloadOptions(resolved);
      resolved = await fetch(resolved, fetchOptions);
    }
    return instantiateFrom(resolved, imports);
  }).then(
    (module) => (loaded = module),
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

// Synchronous start from a compiled module or its bytes. The page does not use it.
export function initSync(moduleOrBytes) {
  if (loaded) return loaded;
  const compiled =
    moduleOrBytes instanceof WebAssembly.Module
      ? moduleOrBytes
      : new WebAssembly.Module(moduleOrBytes);
  let failure = null;
  const moduleArg = {
    ...moduleBindings(),
    instantiateWasm(imports, receive) {
      try {
        receive(new WebAssembly.Instance(compiled, imports), compiled);
      } catch (e) {
        failure = e;
      }
      return {};
    },
  };
  // With the instance received synchronously, the factory runs `main` before it returns.
  const ready = MirevelUi(moduleArg);
  if (failure) {
    ready.catch(() => {});
    throw failure;
  }
  loaded = moduleArg;
  return loaded;
}
