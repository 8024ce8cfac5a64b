#!/bin/sh
# Writes a small seed corpus for documents_fuzz into $1: one ZIP per method 7-Zip writes, a
# minimal EPUB and the conformance fixtures. Missing tools only mean fewer seeds.
set -u
out=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/book/META-INF" "$work/book/OEBPS"
cd "$work"
printf 'page one\npage two\n' > a.txt
printf '\211PNG\r\n\032\n0123456789' > b.png
for m in Copy Deflate Deflate64 BZip2 LZMA PPMd xz; do
  7z a -tzip -mm=$m "$out/seed-$m.zip" a.txt b.png >/dev/null 2>&1 || true
done
cd book
printf 'application/epub+zip' > mimetype
cat > META-INF/container.xml <<'XML'
<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>
XML
cat > OEBPS/content.opf <<'XML'
<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>T</dc:title><dc:creator>A</dc:creator><meta name="cover" content="c"/></metadata><manifest><item id="c" href="c.png" media-type="image/png" properties="cover-image"/><item id="x" href="x.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="x"/></spine></package>
XML
printf '<html><body><p>x</p></body></html>' > OEBPS/x.xhtml
cp ../b.png OEBPS/c.png
7z a -tzip -mm=Deflate "$out/seed-book.epub" mimetype META-INF OEBPS >/dev/null 2>&1 || true
# The conformance fixtures: archives and books of several real writers, and traps.
cp "$here/../../tests/documents/fixtures/"* "$out/" 2>/dev/null || true
exit 0
