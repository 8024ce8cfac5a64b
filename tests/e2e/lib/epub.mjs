// Writes small EPUB books for the tests: one chapter, its body markup as given.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

// Writes `<dir>/<name>.epub` (its parts in `<dir>/epub-<name>/`) with the book title `title` and
// one chapter whose body holds `markup` on lines of its own (its html element with the
// attributes `htmlAttributes`, if any). Returns the book's path.
export function writeEpub(dir, name, title, markup, htmlAttributes = "") {
  const root = path.join(dir, `epub-${name}`);
  const put = (rel, text) => {
    mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    writeFileSync(path.join(root, rel), text);
  };
  put("mimetype", "application/epub+zip");
  put(
    "META-INF/container.xml",
    `<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>`
  );
  put(
    "OEBPS/content.opf",
    `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:${name}</dc:identifier>
    <dc:title>${title}</dc:title>
    <dc:language>en</dc:language>
  </metadata>
  <manifest><item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/></manifest>
  <spine><itemref idref="c1"/></spine>
</package>`
  );
  put(
    "OEBPS/c1.xhtml",
    `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"${htmlAttributes ? ` ${htmlAttributes}` : ""}><head><title>${title}</title></head>
<body>
${markup}
</body></html>
`
  );
  const file = path.join(dir, `${name}.epub`);
  execFileSync("zip", ["-X0q", file, "mimetype"], { cwd: root });
  execFileSync("zip", ["-Xr9Dq", file, "META-INF", "OEBPS"], { cwd: root });
  return file;
}
