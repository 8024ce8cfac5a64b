#!/usr/bin/env python3
"""Reads every fixture of fixtures.py through the development server's commands (open_file,
get_archive_page, read_epub_chapter) and compares each answer with what an independent reader
answers for the same file:

- page archives: Python's zipfile, or 7-Zip where the table says so: the entries in the
  directory, ordered byte-wise by name as the pages are, and each one's bytes or the kind of
  its error (a CRC mismatch, an unsupported method or encryption, damaged data);
- books: an EPUB reading of our own here with zipfile and ElementTree: the package is the first
  rootfile of the package media type, else the first that names an entry, one of no media type
  before one of another; title and creator are the first Dublin Core elements, all
  their text; the cover is the cover-image item, else the item the meta cover names; a name is
  looked up by its exact bytes, then by its composed form; each spine item's text as UTF-8.

Every error text must also be one of the readers' forms and end in no control character.
Prints one row per fixture and exits with 1 when one differs.

Usage: conformance.py --devserver PATH [NAME ...]
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import unicodedata
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fixtures  # noqa: E402

# Larger archives are checked on some pages only: every request reopens the archive.
PAGES_CHECKED = 64


# ---------------------------------------------------------------------------------------------
# The commands, through the development server


class Devserver:
    def __init__(self, binary):
        self.home = tempfile.TemporaryDirectory(prefix="mirevel-conformance-")
        env = dict(os.environ, XDG_DATA_HOME=self.home.name)
        self.process = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, env=env,
                                        text=True)
        printed = {}
        for line in self.process.stdout:
            key, _, value = line.strip().partition(" ")
            printed[key] = value
            if "open" in printed:
                break
        self.url, self.token = printed["url"].rstrip("/"), printed["token"]

    def call(self, command, **args):
        """(True, the JSON answer) or (False, the error text)."""
        request = urllib.request.Request(
            self.url + "/ipc/" + command, data=json.dumps(args).encode(), method="POST",
            headers={"Content-Type": "application/json", "X-Mirevel-Token": self.token})
        try:
            with urllib.request.urlopen(request, timeout=120) as answer:
                return True, json.loads(answer.read().decode())
        except urllib.error.HTTPError as e:
            if e.code != 400:
                raise
            return False, e.read().decode()

    def stop(self):
        """Stops the server; its exit status, 0 when it ended cleanly (in the test build,
        LeakSanitizer's status when it leaked, with its report on the server's error output)."""
        self.process.terminate()
        status = self.process.wait(timeout=30)
        self.home.cleanup()
        return status


# ---------------------------------------------------------------------------------------------
# Error texts


def kind_of_zip_error(text):
    if text == "Invalid checksum":
        return "bad-crc"
    if text.startswith("unsupported Zip archive: "):
        return "unsupported"
    if text.startswith("invalid Zip archive: "):
        return "invalid"
    if text == "i/o error":
        return "io"
    return "unknown: " + text


def well_formed(text):
    return text != "" and ord(text[-1]) >= 0x20 and text[-1] != "\x7f"


# ---------------------------------------------------------------------------------------------
# Reference readers of page archives: [(name bytes, is folder, ("ok", bytes) | ("error", kind))]
# in directory order, or ("error", kind) for the archive.

PYTHON_METHODS = {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA}


def raw_name(info):
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def zipfile_entries(path):
    try:
        archive = zipfile.ZipFile(path)
    except zipfile.BadZipFile:
        return "error", "invalid"
    entries = []
    with archive:
        for info in archive.infolist():
            if info.flag_bits & 0x1 or info.compress_type not in PYTHON_METHODS:
                result = "error", "unsupported"
            else:
                try:
                    result = "ok", archive.read(info)
                except zipfile.BadZipFile as e:
                    result = "error", "bad-crc" if "CRC" in str(e) else "invalid"
                except (zlib.error, EOFError, OSError, ValueError, RuntimeError):
                    result = "error", "invalid"
            entries.append((raw_name(info), info.is_dir(), result))
    return entries


def sevenzip_entries(path):
    listing = subprocess.run(["7z", "l", "-slt", "-ba", "--", str(path)], capture_output=True,
                             text=True)
    if listing.returncode != 0:
        return "error", "invalid"
    entries = []
    for block in listing.stdout.strip().split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        folder = fields.get("Folder") == "+"
        name = fields["Path"] + ("/" if folder else "")
        if folder:
            result = "ok", b""
        else:
            out = subprocess.run(["7z", "x", "-so", "--", str(path), fields["Path"]],
                                 capture_output=True)
            if fields.get("Encrypted") == "+" or b"Unsupported" in out.stderr:
                result = "error", "unsupported"
            elif out.returncode != 0:
                result = "error", "bad-crc" if b"CRC" in out.stderr else "invalid"
            else:
                result = "ok", out.stdout
        entries.append((name.encode(), folder, result))
    return entries


def check_archive(server, fixture, path):
    """The differences between our pages and the reference's, as texts."""
    reference = sevenzip_entries(path) if fixture.reference == "7z" else zipfile_entries(path)
    ok, meta = server.call("open_file", path=str(path))
    expected_open = fixture.expect.get("open")
    if expected_open or reference[0] == "error":
        want = expected_open or reference[1]
        if ok:
            return ["opens with %d pages; the reference: %s" % (meta["page_count"], want)]
        if "text" in fixture.expect:
            problems = [] if meta == fixture.expect["text"] else [
                "%r, not %r" % (meta, fixture.expect["text"])]
        else:
            problems = [] if kind_of_zip_error(meta) == want else ["%r, not %s" % (meta, want)]
        return problems + ([] if well_formed(meta) else ["error text %r" % meta])
    if not ok:
        return ["does not open: %r" % meta]
    problems = []
    if meta["page_count"] != len(reference) or meta["format"] != "cbz":
        problems.append("%d pages, the reference %d" % (meta["page_count"], len(reference)))
    ordered = sorted(reference, key=lambda e: e[0])
    # An entry that cannot be read at all (encryption, a method) refuses every page.
    refusal = next((e[2] for e in reference if e[2] == ("error", "unsupported")), None)
    every_page = ("error", fixture.expect["pages"]) if "pages" in fixture.expect else refusal
    indexes = range(len(ordered))
    if len(ordered) > PAGES_CHECKED:
        step = len(ordered) // PAGES_CHECKED
        indexes = sorted(set(list(range(0, len(ordered), step)) + [len(ordered) - 1]))
    for i in indexes:
        name, _, want = ordered[i]
        want = every_page or want
        ok, page = server.call("get_archive_page", path=str(path), pageIndex=i)
        if ok:
            got = base64.b64decode(page, validate=True)
            if base64.b64encode(got).decode() != page:
                problems.append("page %d: Base64 not canonical" % i)
            got = "ok", got
        else:
            if not well_formed(page):
                problems.append("page %d: error text %r" % (i, page))
            got = "error", kind_of_zip_error(page)
        if got != want:
            show = lambda r: r[1] if r[0] == "error" else "%d bytes" % len(r[1])
            problems.append("page %d (%s): %s, the reference %s" % (
                i, name.decode("utf-8", "replace"), show(got), show(want)))
    ok, text = server.call("get_archive_page", path=str(path), pageIndex=len(ordered))
    if refusal is None and (ok or text != "Page not found"):
        problems.append("the page after the last: %r" % (text,))
    return problems


# ---------------------------------------------------------------------------------------------
# The reference reading of books

CONTAINER_NS = "{urn:oasis:names:tc:opendocument:xmlns:container}"
DC = "{http://purl.org/dc/elements/1.1/}"


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def resolve(base, href):
    href = urllib.parse.unquote(href.split("#", 1)[0], errors="surrogateescape")
    joined = href if href.startswith("/") else base + "/" + href
    parts = []
    for part in joined.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if parts:
                parts.pop()
            continue
        parts.append(part)
    return "/".join(parts)


class Book:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.by_bytes = {}
        for info in self.zip.infolist():
            self.by_bytes.setdefault(raw_name(info), info)

    def find(self, name):
        """The entry whose name has these bytes, else the one whose name is the same text in
        composed form."""
        wanted = name.encode("utf-8", "surrogateescape")
        if wanted in self.by_bytes:
            return self.by_bytes[wanted]
        composed = unicodedata.normalize("NFC", name)
        for raw, info in self.by_bytes.items():
            try:
                if unicodedata.normalize("NFC", raw.decode("utf-8")) == composed:
                    return info
            except UnicodeDecodeError:
                pass
        return None

    def read(self, name):
        info = self.find(name)
        if info is None:
            return None
        try:
            return self.zip.read(info)
        except Exception:
            return None


def parse(book, name):
    """The document element of the book's XML file, or the error that its reading ends in."""
    data = book.read(name) if name else None
    if data is None:
        return None, ("error", "Invalid EPub")
    try:
        return ET.fromstring(data), None
    except ET.ParseError:
        return None, ("error", "XML Error: ")


def opf_reading(path):
    """{"title", "creator", "cover", "spine": [text or None]} or ("error", prefix)."""
    try:
        book = Book(path)
    except zipfile.BadZipFile:
        return "error", "Archive Error: "
    root, error = parse(book, "META-INF/container.xml")
    if error:
        return error
    package_path = None
    others = []  # (path, states no media type)
    for rootfile in root.iter():
        if local(rootfile.tag) != "rootfile" or not rootfile.get("full-path"):
            continue
        media_type = rootfile.get("media-type")
        if media_type is not None and media_type.lower() == fixtures.OPF:
            package_path = resolve("", rootfile.get("full-path"))
            break
        others.append((resolve("", rootfile.get("full-path")), media_type is None))
    if package_path is None:
        named = [(path, untyped) for path, untyped in others if book.find(path) is not None]
        package_path = next((path for path, untyped in named if untyped),
                            named[0][0] if named else "")
    package, error = parse(book, package_path)
    if error:
        return error
    if local(package.tag) != "package":
        return "error", "Invalid EPub"
    base = package_path.rpartition("/")[0]

    def child(name):
        return next((c for c in package if local(c.tag) == name), [])

    result = {"title": None, "creator": None, "cover": None, "spine": []}
    cover_meta = None
    for element in child("metadata"):
        if local(element.tag) == "meta":
            if cover_meta is None and element.get("name") == "cover":
                cover_meta = element.get("content")
        elif element.tag in (DC + "title", DC + "creator"):
            key = local(element.tag)
            if result[key] is None:
                result[key] = "".join(element.itertext())
    manifest = {}
    cover_item = None
    for item in child("manifest"):
        if local(item.tag) != "item":
            continue
        item_id = item.get("id", "")
        if cover_item is None and "cover-image" in (item.get("properties") or "").split():
            cover_item = item_id
        manifest.setdefault(item_id, resolve(base, item.get("href", "")))
    cover = cover_item if cover_item is not None else cover_meta
    if cover in manifest:
        result["cover"] = book.read(manifest[cover])
    for itemref in child("spine"):
        if local(itemref.tag) != "itemref":
            continue
        data = book.read(manifest[itemref.get("idref")]) if itemref.get("idref") in manifest \
            else None
        try:
            result["spine"].append(None if data is None else data.decode("utf-8"))
        except UnicodeDecodeError:
            result["spine"].append(None)
    return result


def check_book(server, fixture, path):
    reference = opf_reading(path)
    ok, meta = server.call("open_file", path=str(path))
    if isinstance(reference, tuple):
        if ok or not meta.startswith(reference[1]):
            return ["answers %r; the reference: %s" % (meta, reference[1])]
        return []
    if not ok:
        return ["does not open: %r" % meta]
    title = reference["title"] if reference["title"] is not None else "Unknown Title"
    want = {"id": None, "title": title,
            "author": reference["creator"] if reference["creator"] is not None
            else "Unknown Author",
            "cover_image": None if reference["cover"] is None
            else base64.b64encode(reference["cover"]).decode(),
            "page_count": len(reference["spine"]), "format": "epub"}
    problems = ["%s: %r, the reference %r" % (key, meta.get(key), want[key])
                for key in want if meta.get(key) != want[key]]
    for i, text in enumerate(reference["spine"]):
        ok, chapter = server.call("read_epub_chapter", path=str(path), chapterIndex=i)
        expected = (True, {"title": title, "content": text}) if text is not None \
            else (False, "Failed to get content")
        if (ok, chapter) != expected:
            problems.append("chapter %d: %.80r, the reference %.80r" % (i, chapter, expected[1]))
    ok, text = server.call("read_epub_chapter", path=str(path),
                           chapterIndex=len(reference["spine"]))
    if ok or text != "Invalid chapter index":
        problems.append("the chapter after the last: %r" % (text,))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--devserver", required=True)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    server = Devserver(args.devserver)
    failed = 0
    try:
        with tempfile.TemporaryDirectory(prefix="mirevel-fixtures-") as made:
            for fixture in fixtures.TABLE:
                if args.names and fixture.name not in args.names:
                    continue
                path = fixtures.FIXTURES / fixture.name
                if not fixture.committed:
                    path = Path(made) / fixture.name
                    fixture.make(path)
                check = check_book if fixture.reference == "opf" else check_archive
                problems = check(server, fixture, path)
                failed += bool(problems)
                print("%-4s %-30s %-8s %s" % ("ok" if not problems else "FAIL", fixture.name,
                                              fixture.reference, fixture.shows))
                for problem in problems:
                    print("       " + problem)
                if not fixture.committed:
                    path.unlink()
    finally:
        status = server.stop()
    print("%d fixtures, %d differ" % (sum(1 for f in fixtures.TABLE
                                          if not args.names or f.name in args.names), failed))
    if status != 0:
        print("the development server ended with status %d on SIGTERM" % status)
    return 1 if failed or status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
