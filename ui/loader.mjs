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

let loading = null; // promise of the first load; reset if it fails, so a later call may retry
let loaded = null; // the running module

function isFetchable(source) {
  return (
    typeof source === "string" ||
    (typeof URL === "function" && source instanceof URL) ||
    (typeof Request === "function" && source instanceof Request)
  );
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
          "streaming; compiling it from the whole body instead."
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
      // The module's own bindings: `purify`, the sanitiser library, and `sanitizer`, which builds
      // from it the cleaning function that `app::set_sanitized_markup` cleans every document's
      // markup with and that keeps its styles in its box (both run on the first call, when the
      // first document is shown).
      purify,
      sanitizer,
      instantiateWasm(imports, receive) {
        instantiate(imports)
          .then(({ instance, module }) => receive(instance, module))
          .catch(reject);
        return {};
      },
    };
    // The factory resolves after `main` has run, with moduleArg itself as the Module, and rejects
    // when the module aborts before `main` runs. The module's `onAbort` is its own
    // (`rt::install_fatal_error_hook`, which `main` sets first).
    MirevelUi(moduleArg).then(resolve, reject);
  });
}

// The initialiser: `module_or_path` may be a path, URL, request, response, bytes or a compiled
// module (or a promise of one): the page starts the module's fetch itself and hands over the
// response, or the module it has compiled from a response served as application/wasm. Resolves
// to the running Module once the application is mounted; later calls get the same Module
// without loading again.
export default function init(options) {
  if (loaded) return Promise.resolve(loaded);
  if (loading) return loading;
  const source = options?.module_or_path;
  loading = start(async (imports) => {
    let resolved = await source;
    if (isFetchable(resolved)) resolved = await fetch(resolved);
    return instantiateFrom(resolved, imports);
  }).then(
    (module) => (loaded = module),
    (error) => {
      loading = null;
      throw error;
    }
  );
  return loading;
}
