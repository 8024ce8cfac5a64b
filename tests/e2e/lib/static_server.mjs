// A small static file server on 127.0.0.1 (a free port) for browser tests: serves the given
// in-memory pages and the files of one folder, with the content types browsers insist on
// (application/wasm for streaming compilation).
import http from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// pages: { '/index.html': '<html>...' }; root: folder whose files are served below '/'.
// Returns { url, port, close }.
export async function startStaticServer({ pages = {}, root } = {}) {
  const rootDir = root ? path.resolve(root) : null;
  const server = http.createServer(async (req, res) => {
    try {
      const { pathname } = new URL(req.url, "http://127.0.0.1");
      if (req.method !== "GET" && req.method !== "HEAD") {
        res.writeHead(405).end();
        return;
      }
      if (Object.hasOwn(pages, pathname)) {
        const type = TYPES[path.extname(pathname)] || "text/html; charset=utf-8";
        res.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
        res.end(pages[pathname]);
        return;
      }
      if (!rootDir) {
        res.writeHead(404).end();
        return;
      }
      // Resolve inside root only: "..", encoded or not, never leaves it.
      const file = path.resolve(rootDir, `.${path.posix.normalize(decodeURIComponent(pathname))}`);
      if (file !== rootDir && !file.startsWith(rootDir + path.sep)) {
        res.writeHead(403).end();
        return;
      }
      const body = await readFile(file);
      res.writeHead(200, {
        "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
        "Cache-Control": "no-store",
      });
      res.end(req.method === "HEAD" ? undefined : body);
    } catch (err) {
      res.writeHead(err && err.code === "ENOENT" ? 404 : 500).end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
