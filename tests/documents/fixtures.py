#!/usr/bin/env python3
"""The table of document fixtures: page archives and EPUB books, each made by a named writer, or
by hand for one trap, with the reader whose answer it is checked against (conformance.py).

Run as a program, it writes every committed fixture again into fixtures/, with the writers
that it names: Python's zipfile, Info-ZIP zip, 7-Zip, bsdtar, Go's archive/zip, pandoc and
ebooklib. It installs the Debian packages it lacks with apt-get, and ebooklib (pinned below)
in a virtual environment of its own under .cache/. Fixtures that are large are not committed:
conformance.py makes them when it runs, with the same makers.

Usage: fixtures.py [NAME ...]   (no name: all of them)
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zipfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
ROOT = HERE.parent.parent
EBOOKLIB = ["EbookLib==0.18", "lxml==5.3.0", "six==1.16.0"]
DATE = (2020, 1, 2, 3, 4, 6)
EPOCH = 1577934246  # DATE as a Unix time, for the files the command-line writers read


@dataclass
class Fixture:
    name: str
    writer: str
    shows: str
    make: object  # make(path): writes the fixture
    # "zipfile": Python's zipfile (entries, bytes, errors); "7z": 7-Zip's listing and
    # extraction; "opf": an EPUB reading with zipfile and ElementTree (conformance.py).
    reference: str = "zipfile"
    # What the reference cannot say: the answer expected of every page ("unsupported",
    # "invalid") or of opening, the exact text of that opening error, and why.
    expect: dict = field(default_factory=dict)
    committed: bool = True


# ---------------------------------------------------------------------------------------------
# Content


def page(i, size=300):
    """A small page: a PNG signature and bytes that deflate a little."""
    body = bytearray()
    seed = i + 1
    while len(body) < size:
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        body += bytes([65 + seed % 7]) * (1 + seed % 5)
    return b"\x89PNG\r\n\x1a\n" + bytes(body[:size])


def png_1x1():
    """A valid one-pixel PNG, for writers that read the cover image."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff\x80\x00")) + chunk(b"IEND", b""))


def tree(root, files, links=()):
    """Writes files {relative name: bytes} and symbolic links {name: target} under root, every
    one dated DATE."""
    root = Path(root)
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    for name, target in links:
        (root / name).symlink_to(target)
    for path in sorted(root.rglob("*"), reverse=True):
        os.utime(path, (EPOCH, EPOCH), follow_symlinks=False)
    os.utime(root, (EPOCH, EPOCH))


def run(*args, cwd=None, stdin=None, stdout=None):
    env = dict(os.environ, TZ="UTC", SOURCE_DATE_EPOCH=str(EPOCH))
    subprocess.run(args, cwd=cwd, stdin=stdin, stdout=stdout, env=env, check=True)


PAGES = {"pages/001.png": page(1), "pages/002.png": page(2), "pages/010.png": page(10),
         "pages/info.xml": b"<info><title>Pages</title></info>\n"}


# ---------------------------------------------------------------------------------------------
# A ZIP writer of our own for the traps: every field as given, nothing checked.


@dataclass
class Raw:
    name: bytes
    data: bytes = b""
    method: int = 0
    packed: bytes = None  # the compressed data; the data itself when None
    crc: int = None  # the stored CRC-32; the data's when None
    flags: int = 0
    made_by: int = 0x031E  # Unix, version 3.0
    attributes: int = 0o100644 << 16
    size: int = None  # the uncompressed size stored; the data's when None
    extra: bytes = b""


def raw_zip(entries, comment=b"", prefix=b"", zip64=False, mask=None):
    """The bytes of an archive of `entries`. With zip64, the Zip64 end records are written while
    the end record keeps its own fields. `mask` replaces the end record's counts, size and
    offset (0xffff... markers). Offsets count from the start of the archive, after `prefix`."""
    body = b""
    directory = b""
    for e in entries:
        packed = e.data if e.packed is None else e.packed
        crc = zlib.crc32(e.data) & 0xFFFFFFFF if e.crc is None else e.crc
        size = len(e.data) if e.size is None else e.size
        common = struct.pack("<HHHHHIIIHH", 20, e.flags, e.method, 0, 0x21, crc, len(packed), size,
                             len(e.name), len(e.extra))
        offset = len(body)
        body += b"PK\x03\x04" + common + e.name + e.extra + packed
        directory += (b"PK\x01\x02" + struct.pack("<H", e.made_by) + common +
                      struct.pack("<HHHII", 0, 0, 0, e.attributes, offset) + e.name + e.extra)
    count, size, offset = len(entries), len(directory), len(body)
    tail = b""
    if zip64:
        at = len(body) + len(directory)
        tail += b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, size,
                                            offset)
        tail += b"PK\x06\x07" + struct.pack("<IQI", 0, at, 1)
    if mask:
        count, size, offset = mask
    tail += b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, size, offset,
                                        len(comment)) + comment
    return prefix + body + directory + tail


def simple_zip(names_and_data, comment=b""):
    """An archive written by Python's zipfile, with a comment."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in names_and_data:
            z.writestr(zipfile.ZipInfo(name, DATE), data)
        z.comment = comment
    return out.getvalue()


def write(path, data):
    Path(path).write_bytes(data)


# ---------------------------------------------------------------------------------------------
# Archives by real writers


def py_methods(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("pages/", DATE), b"")
        for i, (name, method) in enumerate([("b.png", zipfile.ZIP_STORED),
                                            ("a.png", zipfile.ZIP_DEFLATED),
                                            ("A.png", zipfile.ZIP_BZIP2),
                                            ("page10.png", zipfile.ZIP_LZMA),
                                            ("page2.png", zipfile.ZIP_DEFLATED),
                                            ("page1.png", zipfile.ZIP_STORED)]):
            info = zipfile.ZipInfo("pages/" + name, DATE)
            info.compress_type = method
            z.writestr(info, page(i))
        z.writestr(zipfile.ZipInfo("ComicInfo.xml", DATE), b"<ComicInfo/>\n")


def py_empty_entries(path):
    with zipfile.ZipFile(path, "w") as z:
        for name, method in [("stored.png", zipfile.ZIP_STORED),
                             ("deflated.png", zipfile.ZIP_DEFLATED),
                             ("bzip2.png", zipfile.ZIP_BZIP2), ("lzma.png", zipfile.ZIP_LZMA)]:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            z.writestr(info, b"")
        z.writestr(zipfile.ZipInfo("z.png", DATE), page(0))


def py_65535(path):
    # 65,535 is the largest count the end record holds: Python writes no Zip64 records for it.
    with zipfile.ZipFile(path, "w") as z:
        for i in range(65535):
            z.writestr(zipfile.ZipInfo("p%05d.png" % i, DATE), b"%d" % i)


def infozip_tree(path):
    with tempfile.TemporaryDirectory() as work:
        tree(work, PAGES)
        run("zip", "-q", "-X", "-r", str(path), "pages", cwd=work)


def infozip_stdin(path):
    # Reading standard input, zip does not know the size beforehand: Zip64 end records while
    # the end record's own fields are not saturated.
    with tempfile.TemporaryFile() as data, open(path, "wb") as out:
        data.write(page(5, 4000))
        data.seek(0)
        run("zip", "-q", "-", "-", stdin=data, stdout=out)


def infozip_symlink(path):
    with tempfile.TemporaryDirectory() as work:
        tree(work, PAGES, links=[("pages/cover.png", "001.png")])
        run("zip", "-q", "-X", "-y", "-r", str(path), "pages", cwd=work)


def infozip_zip64(path):
    with tempfile.TemporaryDirectory() as work:
        tree(work, PAGES)
        run("zip", "-q", "-X", "-fz", "-r", str(path), "pages", cwd=work)


def infozip_bzip2(path):
    with tempfile.TemporaryDirectory() as work:
        tree(work, PAGES)
        run("zip", "-q", "-X", "-Z", "bzip2", "-r", str(path), "pages", cwd=work)


def sevenzip(method, *extra):
    def make(path):
        with tempfile.TemporaryDirectory() as work:
            tree(work, PAGES)
            run("7z", "a", "-tzip", "-bd", "-mm=" + method, *extra, str(path), "pages",
                cwd=work, stdout=subprocess.DEVNULL)
    return make


def bsdtar(*options):
    def make(path):
        with tempfile.TemporaryDirectory() as work:
            tree(work, PAGES, links=[("pages/cover.png", "001.png")])
            run("bsdtar", "--format", "zip", *options, "-cf", str(path), "pages", cwd=work)
    return make


GO_WRITER = r'''
package main

import (
	"archive/zip"
	"io/fs"
	"os"
	"time"
)

func main() {
	out, err := os.Create(os.Args[1])
	if err != nil {
		panic(err)
	}
	w := zip.NewWriter(out)
	date := time.Date(2020, 1, 2, 3, 4, 6, 0, time.UTC)
	read := func(path string) string {
		data, err := os.ReadFile(path)
		if err != nil {
			panic(err)
		}
		return string(data)
	}
	add := func(name string, method uint16, mode fs.FileMode, data string) {
		h := &zip.FileHeader{Name: name, Method: method, Modified: date}
		h.SetMode(mode)
		f, err := w.CreateHeader(h)
		if err != nil {
			panic(err)
		}
		if _, err := f.Write([]byte(data)); err != nil {
			panic(err)
		}
	}
	add("pages/", zip.Store, fs.ModeDir|0o755, "")
	add("pages/001.png", zip.Deflate, 0o644, read(os.Args[2]))
	add("pages/002.png", zip.Store, 0o644, read(os.Args[3]))
	add("pages/cover.png", zip.Store, fs.ModeSymlink|0o777, "001.png")
	add("pages/empty.png", zip.Deflate, 0o644, "")
	w.SetComment("made by Go")
	if err := w.Close(); err != nil {
		panic(err)
	}
	if err := out.Close(); err != nil {
		panic(err)
	}
}
'''


def go_writer(path):
    with tempfile.TemporaryDirectory() as work:
        (Path(work) / "main.go").write_text(GO_WRITER)
        (Path(work) / "1.png").write_bytes(page(1))
        (Path(work) / "2.png").write_bytes(page(2))
        env = dict(os.environ, GO111MODULE="off", GOFLAGS="")
        subprocess.run(["go", "run", "main.go", str(path), "1.png", "2.png"], cwd=work, env=env,
                       check=True)


# ---------------------------------------------------------------------------------------------
# Hand-made traps of the directory


BASE = [("a.png", page(1)), ("b.png", page(2)), ("c.png", page(3))]


def trap_comment_eocd(path):
    write(path, simple_zip(BASE, comment=b"PK\x05\x06" + bytes(18)))


def trap_comment_zip(path):
    write(path, simple_zip(BASE, comment=simple_zip([("evil.png", b"not a page")])))


def trap_comment_far(path):
    fake = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, 100, 0x7FFFFF00, 0)
    write(path, simple_zip(BASE, comment=b"see: " + fake))


def trap_comment_many(path):
    # A comment filled with end records, each naming the directory signature right before it.
    fake = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, 4, 0, 0)
    write(path, simple_zip(BASE, comment=(b"PK\x01\x02" + fake) * (65000 // 26)))


def trap_prefix(path):
    # A self-extractor's program in front of the archive: offsets count from the archive.
    write(path, b"#!/bin/sh\nexit 0\n" + bytes(3000) + simple_zip(BASE))


def trap_prefix_zip64(path):
    write(path, raw_zip([Raw(n.encode(), d) for n, d in BASE], prefix=b"MZ" + bytes(500),
                        zip64=True, mask=(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)))


def trap_zip64_unsaturated(path):
    write(path, raw_zip([Raw(n.encode(), d) for n, d in BASE], zip64=True))


def trap_empty_crc(path):
    write(path, raw_zip([Raw(b"empty.png", b"", crc=1), Raw(b"full.png", page(1))]))


def trap_methods(path):
    # Only the full method numbers 0 and 8 are stored and deflate.
    data = page(1)
    write(path, raw_zip([Raw(b"a.png", data), Raw(b"b.png", data, method=0x0100),
                         Raw(b"c.png", data, method=0x0108,
                             packed=zlib.compress(data)[2:-4])]))


def trap_wrong_size(path):
    # The directory says 10 bytes; the deflated data holds 20.
    data = b"0123456789abcdefghij"
    write(path, raw_zip([Raw(b"short.png", data, method=8, packed=zlib.compress(data)[2:-4],
                             size=10, flags=0x0008)]))


def masked_entry(name, data):
    """A local header whose fields an encrypted directory masks: no date, CRC-32 or size."""
    return b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 62, 0x2041, 8, 0, 0, 0, len(data), 0,
                                        len(name), 0) + name + data


def decryption_header(algorithm, bits):
    """The archive decryption header in front of an encrypted directory."""
    return struct.pack("<H", 16) + bytes(16) + struct.pack("<IHHHH", 16, 3, algorithm, bits, 1) + \
        bytes(10)


def zip64_v2(made_by, counts, size, offset, packed, plain, algorithm, bits, hash_id,
             hash_data=b""):
    """A version 2 Zip64 end record: the fields of version 1 (needing version 6.2), then the
    directory's method (deflate), sizes and encryption."""
    fields = struct.pack("<HHIIQQQQ", made_by, 62, 0, 0, *counts, size, offset) + \
        struct.pack("<HQQHHHHH", 8, packed, plain, algorithm, bits, 1, hash_id,
                    len(hash_data)) + hash_data
    return b"PK\x06\x06" + struct.pack("<Q", len(fields)) + fields


def noise(size):
    return bytes((i * 167 + 13) & 0xFF for i in range(size))


def trap_encrypted_directory(path):
    # Central directory encryption: the end records masked, a version 2 Zip64 record, the
    # archive decryption header and the encrypted directory after the entries.
    local = masked_entry(b"0000", bytes(16))
    header = decryption_header(0x660E, 128)
    encrypted = bytes(range(200))
    directory_at = len(local)
    size = len(header) + len(encrypted)
    zip64_at = directory_at + size
    record = zip64_v2(62, (1, 1), size, directory_at, 200, 200, 0x660E, 128, 0x8004)
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, zip64_at, 1)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    write(path, local + header + encrypted + record + locator + end)


def trap_encrypted_directory_counts(path):
    # The same as a common encrypting writer lays it out: the end record counts no entry on
    # its disk and 0xffff in all, with the directory's real size and offset; the Zip64 record
    # counts no entry on this disk and the 2 in all, and ends with a 4-byte hash. Two entries
    # before the directory at 746, its 422 bytes, the Zip64 record at 1,168: 1,298 bytes.
    entries = masked_entry(b"0000", noise(318)) + masked_entry(b"0001", noise(360))
    directory = decryption_header(0x6610, 256)
    directory += noise(422 - len(directory))
    record = zip64_v2(0x40, (0, 2), len(directory), len(entries), len(directory), 210, 0x6610,
                      256, 1, bytes.fromhex("0084c0e2"))
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, len(entries) + len(directory), 1)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0, 0xFFFF, len(directory),
                                        len(entries), 0)
    write(path, entries + directory + record + locator + end)


def trap_large_directory(path):
    # A directory larger than 64 MiB, as a sparse file: its first record, then holes.
    size = (64 << 20) + 4096
    with open(path, "wb") as f:
        f.write(b"PK\x01\x02")
        f.seek(size)
        f.write(b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0xFFFE, 0xFFFE, size, 0, 0))


# ---------------------------------------------------------------------------------------------
# EPUB books

CONTAINER = ('<?xml version="1.0"?>\n<container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>{}'
             '</rootfiles></container>\n')
ROOTFILE = '<rootfile full-path="{}" media-type="{}"/>'
OPF = "application/oebps-package+xml"


def chapter(title, text):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml">'
            '<head><title>{0}</title></head><body><h1>{0}</h1><p>{1}</p></body></html>\n'
            ).format(title, text).encode()


def package(metadata, manifest, spine, version="3.0"):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<package xmlns="http://www.idpf.org/2007/opf"'
            ' version="{}" unique-identifier="id"><metadata '
            'xmlns:dc="http://purl.org/dc/elements/1.1/">{}<dc:identifier id="id">x</dc:identifier>'
            '</metadata><manifest>{}</manifest><spine>{}</spine></package>\n').format(
                version, metadata, "".join(
                    '<item id="{}" href="{}" media-type="{}"{}/>'.format(
                        i, h, t, ' properties="{}"'.format(p) if p else "")
                    for i, h, t, p in manifest),
                "".join('<itemref idref="{}"/>'.format(i) for i in spine)).encode()


def book(path, files, container=None, package_path="OEBPS/content.opf"):
    """A book written by Python's zipfile: mimetype first and stored, then every file."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("mimetype", DATE)
        z.writestr(info, b"application/epub+zip", zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("META-INF/container.xml", DATE),
                   container or CONTAINER.format(ROOTFILE.format(package_path, OPF)))
        for name, data in files:
            z.writestr(zipfile.ZipInfo(name, DATE), data, zipfile.ZIP_DEFLATED)


TWO_CHAPTERS = [("c1", "c1.xhtml", "application/xhtml+xml", ""),
                ("c2", "c2.xhtml", "application/xhtml+xml", "")]
CHAPTER_FILES = [("OEBPS/c1.xhtml", chapter("One", "Первая глава.")),
                 ("OEBPS/c2.xhtml", chapter("Two", "Second chapter."))]


def pandoc(version):
    def make(path):
        with tempfile.TemporaryDirectory() as work:
            (Path(work) / "cover.png").write_bytes(png_1x1())
            (Path(work) / "book.md").write_text(
                "---\ntitle: \"Сказка о рыбаке\"\nauthor:\n- Alexander Pushkin\n- Second Author\n"
                "lang: ru\ndate: 2020-01-02\n---\n\n# Глава первая\n\nЖил старик со своею "
                "старухой.\n\n# Chapter two\n\nBy the deep blue sea.\n\n# Chapter three\n\n"
                "The end.\n", encoding="utf-8")
            run("pandoc", "book.md", "-t", version, "--epub-cover-image=cover.png",
                "--epub-chapter-level=1", "-o", str(path), cwd=work)
    return make


EBOOKLIB_SCRIPT = r'''
import sys
from ebooklib import epub
b = epub.EpubBook()
b.set_identifier("fixture-1")
b.set_title("Ebook Library Title")
b.set_language("en")
b.add_author("First Writer")
b.add_author("Second Writer")
b.set_cover("images/cover.png", open(sys.argv[2], "rb").read())
chapters = []
for i, text in enumerate(["Первая", "Second", "Third"]):
    c = epub.EpubHtml(title="Chapter %d" % (i + 1), file_name="chap_%d.xhtml" % (i + 1),
                      lang="en")
    c.content = "<h1>Chapter %d</h1><p>%s</p>" % (i + 1, text)
    b.add_item(c)
    chapters.append(c)
b.toc = chapters
b.add_item(epub.EpubNcx())
b.add_item(epub.EpubNav())
b.spine = ["nav"] + chapters
epub.write_epub(sys.argv[1], b)
'''


def ebooklib_book(path):
    venv = ROOT / ".cache" / "fixture-venv"
    python = venv / "bin" / "python"
    if not python.exists():
        subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
        subprocess.run([str(python), "-m", "pip", "install", "-q", *EBOOKLIB], check=True)
    with tempfile.TemporaryDirectory() as work:
        (Path(work) / "cover.png").write_bytes(png_1x1())
        (Path(work) / "make.py").write_text(EBOOKLIB_SCRIPT, encoding="utf-8")
        subprocess.run([str(python), "make.py", str(path), "cover.png"], cwd=work, check=True)


def nfd(text):
    return unicodedata.normalize("NFD", text)


def decomposed_book(writer):
    """Names in decomposed form, in the archive and in the package alike, as a Mac's file
    system gives them."""
    folder = nfd("Livres/Élodie")
    cover = nfd("Couverture é.png")
    files = {
        "mimetype": b"application/epub+zip",
        "META-INF/container.xml": CONTAINER.format(
            ROOTFILE.format(folder + "/" + nfd("paquet-é.opf"), OPF)).encode(),
        folder + "/" + nfd("paquet-é.opf"): package(
            "<dc:title>{}</dc:title><dc:creator>{}</dc:creator>".format(
                nfd("Élodie à Paris"), nfd("Hélène")),
            [("c1", nfd("chapitre-é.xhtml"), "application/xhtml+xml", ""),
             ("c2", "Ch%C3%A2teau%202.xhtml".replace("%C3%A2", "a%CC%82"),
              "application/xhtml+xml", ""),
             ("img", cover, "image/png", "cover-image")],
            ["c1", "c2"]),
        folder + "/" + nfd("chapitre-é.xhtml"): chapter("Un", "Café"),
        folder + "/" + nfd("Château 2.xhtml"): chapter("Deux", "Crème"),
        folder + "/" + cover: png_1x1(),
    }

    def make(path):
        if writer == "unicode-path":
            # Info-ZIP's Unicode Path field beside the stored bytes: version 1, the CRC-32 of
            # the stored name, the name in UTF-8.
            entries = []
            for name, data in files.items():
                stored = name.encode()
                field = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + stored
                entries.append(Raw(stored, data, extra=struct.pack("<HH", 0x7075, len(field)) +
                                   field))
            write(path, raw_zip(entries))
            return
        if writer == "zipfile":
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for name, data in files.items():
                    z.writestr(zipfile.ZipInfo(name, DATE), data)
            return
        # Info-ZIP keeps the name's bytes and adds its Unicode Path field, as on a Mac.
        with tempfile.TemporaryDirectory() as work:
            tree(work, files)
            names = list(files)
            run("zip", "-q", "-X", "-0", str(path), names[0], cwd=work)
            run("zip", "-q", "-X", "-r", str(path), *names[1:], cwd=work)
    return make


def rendition_first(path):
    container = CONTAINER.format(ROOTFILE.format("book.pdf", "application/pdf") +
                                 ROOTFILE.format("OEBPS/content.opf", OPF))
    book(path, [("book.pdf", b"%PDF-1.4\n%%EOF\n"),
                ("OEBPS/content.opf", package(
                    "<dc:title>Rendition</dc:title>", TWO_CHAPTERS, ["c1", "c2"]))] +
         CHAPTER_FILES, container=container)


def rootfile_misspelt(path):
    container = CONTAINER.format(ROOTFILE.format("OPS/package.opf",
                                                 "application/oepbs-package+xml"))
    book(path, [("OPS/package.opf", package(
                    "<dc:title>Misspelt</dc:title><dc:creator>Checker</dc:creator>",
                    TWO_CHAPTERS, ["c1", "c2"])),
                ("OPS/c1.xhtml", chapter("One", "Первая глава.")),
                ("OPS/c2.xhtml", chapter("Two", "Second chapter."))], container=container)


def title_not_dc(path):
    metadata = ('<meta name="title" content="Meta name"/><meta property="title">Meta property'
                '</meta><x:title xmlns:x="urn:example:other">Other vocabulary</x:title>'
                '<meta name="creator" content="Meta creator"/>'
                '<dcx:title xmlns:dcx="http://purl.org/dc/elements/1.1/">Real title</dcx:title>'
                '<dc:creator>Real creator</dc:creator><dc:title>Second title</dc:title>')
    book(path, [("OEBPS/content.opf", package(metadata, TWO_CHAPTERS, ["c1", "c2"]))] +
         CHAPTER_FILES)


def title_markup(path):
    metadata = ("<dc:title><b>The</b> <i>Big</i> Book</dc:title>"
                "<dc:creator>  Spaced\n  Author </dc:creator>")
    book(path, [("OEBPS/content.opf", package(metadata, TWO_CHAPTERS, ["c1"]))] +
         CHAPTER_FILES)


def cover_both(path):
    manifest = TWO_CHAPTERS + [("old", "old.png", "image/png", ""),
                               ("new", "new.png", "image/png", "cover-image")]
    metadata = '<dc:title>Covers</dc:title><meta name="cover" content="old"/>'
    book(path, [("OEBPS/content.opf", package(metadata, manifest, ["c1", "c2"])),
                ("OEBPS/old.png", page(7)), ("OEBPS/new.png", page(8))] + CHAPTER_FILES)


def meta_cover_only(path):
    manifest = TWO_CHAPTERS + [("cov", "images/c.png", "image/png", "")]
    metadata = '<dc:title></dc:title><meta name="cover" content="cov"/>'
    book(path, [("OEBPS/content.opf", package(metadata, manifest, ["c1", "c2"], "2.0")),
                ("OEBPS/images/c.png", page(9))] + CHAPTER_FILES)


def missing_chapter(path):
    manifest = TWO_CHAPTERS + [("c3", "c3.xhtml", "application/xhtml+xml", "")]
    book(path, [("OEBPS/content.opf", package("<dc:title>Gaps</dc:title>", manifest,
                                              ["c1", "c3", "c2"])),
                ("OEBPS/c1.xhtml", b"caf\xe9 in Latin-1\n"),
                ("OEBPS/c2.xhtml", chapter("Two", "ok"))])


# ---------------------------------------------------------------------------------------------
# The table

ENCRYPTED_DIRECTORY = "unsupported Zip archive: the central directory is encrypted"


TABLE = [
    # Page archives by real writers.
    Fixture("zipfile-methods.cbz", "Python zipfile",
            "stored, deflate, bzip2 and LZMA pages, a folder entry, names that sort byte-wise",
            py_methods),
    Fixture("zipfile-empty-entries.zip", "Python zipfile",
            "empty entries of every method, LZMA included (5)", py_empty_entries),
    Fixture("zipfile-65535.cbz", "Python zipfile",
            "exactly 65,535 entries and no Zip64 records (2)", py_65535, committed=False),
    Fixture("infozip-tree.cbz", "Info-ZIP zip", "a folder of pages, folder entries", infozip_tree),
    Fixture("infozip-stdin.zip", "Info-ZIP zip", "read from standard input: Zip64 end records "
            "with the end record's fields not saturated (1)", infozip_stdin),
    Fixture("infozip-symlink.cbz", "Info-ZIP zip -y", "a symbolic link entry (4)",
            infozip_symlink),
    Fixture("infozip-zip64.cbz", "Info-ZIP zip -fz", "Zip64 extra fields and end records",
            infozip_zip64),
    Fixture("infozip-bzip2.zip", "Info-ZIP zip -Z bzip2", "bzip2 pages", infozip_bzip2),
    Fixture("7z-deflate.cbz", "7-Zip", "deflate pages", sevenzip("Deflate")),
    Fixture("7z-bzip2.zip", "7-Zip", "bzip2 pages", sevenzip("BZip2")),
    Fixture("7z-lzma.zip", "7-Zip", "LZMA pages", sevenzip("LZMA")),
    Fixture("7z-ppmd.zip", "7-Zip", "PPMd pages (Python's zipfile has no PPMd)",
            sevenzip("PPMd"), reference="7z"),
    Fixture("7z-deflate64.zip", "7-Zip", "deflate64, which no packaged library decodes",
            sevenzip("Deflate64")),
    Fixture("7z-zipcrypto.zip", "7-Zip -p", "traditional encryption", sevenzip("Deflate", "-psecret")),
    Fixture("7z-aes.zip", "7-Zip -mem=AES256", "AES encryption",
            sevenzip("Deflate", "-psecret", "-mem=AES256")),
    Fixture("bsdtar.cbz", "bsdtar", "libarchive's writer: data descriptors, a symbolic link (4)",
            bsdtar()),
    Fixture("bsdtar-zip64.cbz", "bsdtar --options zip:zip64",
            "Zip64 end records with the end record's fields not saturated, a link (1, 4)",
            bsdtar("--options", "zip:zip64")),
    Fixture("bsdtar-store.zip", "bsdtar --options zip:compression=store", "stored pages, a link",
            bsdtar("--options", "zip:compression=store")),
    Fixture("go.cbz", "Go archive/zip", "data descriptors, a folder, a symbolic link (4), an empty "
            "deflated entry, a comment", go_writer),
    # Traps of the directory, by hand.
    Fixture("trap-comment-eocd.cbz", "by hand (Python zipfile)",
            "a comment that holds a bare end record (3)", trap_comment_eocd, reference="7z"),
    Fixture("trap-comment-zip.cbz", "by hand (Python zipfile)",
            "a comment that is itself a small archive (3)", trap_comment_zip, reference="7z"),
    Fixture("trap-comment-far.cbz", "by hand (Python zipfile)",
            "a comment that holds an end record pointing outside the file (3)", trap_comment_far,
            reference="7z"),
    Fixture("trap-comment-many.cbz", "by hand (Python zipfile)",
            "a comment of 2,500 end records (3)", trap_comment_many, reference="7z"),
    Fixture("trap-prefix.cbz", "by hand (Python zipfile)",
            "a self-extractor's program in front of the archive", trap_prefix),
    Fixture("trap-prefix-zip64.cbz", "by hand", "a program in front of an archive found "
            "through saturated fields and Zip64 end records", trap_prefix_zip64),
    Fixture("trap-zip64-unsaturated.cbz", "by hand",
            "Zip64 end records and an end record that is not saturated (1)",
            trap_zip64_unsaturated),
    Fixture("trap-empty-crc.zip", "by hand", "an empty entry whose stored CRC-32 is 1 (5)",
            trap_empty_crc),
    Fixture("trap-methods.zip", "by hand", "methods 0x0100 and 0x0108, whose low bytes are "
            "stored and deflate (5)", trap_methods),
    Fixture("trap-wrong-size.zip", "by hand",
            "deflated data longer than the directory's size (5)", trap_wrong_size,
            expect={"pages": "invalid", "why": "the readers differ: zipfile checks the CRC-32 "
                    "of the 10 bytes declared, 7-Zip and unzip give the 20 decoded; an entry "
                    "whose sizes disagree is damaged"}),
    Fixture("trap-encrypted-directory.zip", "by hand", "an encrypted central directory (5)",
            trap_encrypted_directory,
            expect={"open": "unsupported", "text": ENCRYPTED_DIRECTORY,
                    "why": "zipfile reports a damaged directory; the directory is well-formed "
                    "but encrypted, which we do not read"}),
    Fixture("trap-encrypted-directory-counts.zip", "by hand",
            "an encrypted central directory: no entry counted on this disk, 0xffff in all, the "
            "real size and offset", trap_encrypted_directory_counts,
            expect={"open": "unsupported", "text": ENCRYPTED_DIRECTORY,
                    "why": "zipfile and unzip find no directory, 7-Zip lists the masked local "
                    "headers and fails; the directory is encrypted, which we do not read"}),
    Fixture("trap-large-directory.cbz", "by hand (sparse)",
            "a central directory over 64 MiB (5)", trap_large_directory, committed=False,
            expect={"open": "unsupported", "why": "the limit of 64 MiB of directory listed in "
                    "the README"}),
    # Books.
    Fixture("pandoc-epub3.epub", "pandoc 2.17 -t epub3",
            "title, two creators, a cover image, a title page and a navigation document",
            pandoc("epub3"), reference="opf"),
    Fixture("pandoc-epub2.epub", "pandoc 2.17 -t epub2", "the same as EPUB 2 (meta cover)",
            pandoc("epub2"), reference="opf"),
    Fixture("ebooklib.epub", "ebooklib 0.18", "two creators, a cover, a navigation spine item",
            ebooklib_book, reference="opf"),
    Fixture("trap-decomposed-zipfile.epub", "by hand (Python zipfile)",
            "names in decomposed form, marked UTF-8, in the archive and the package (6)",
            decomposed_book("zipfile"), reference="opf"),
    Fixture("trap-decomposed-infozip.epub", "Info-ZIP zip",
            "names in decomposed form, stored as they are, not marked UTF-8 (6)",
            decomposed_book("infozip"), reference="opf"),
    Fixture("trap-decomposed-unicode-path.epub", "by hand",
            "names in decomposed form with Info-ZIP Unicode Path fields (6)",
            decomposed_book("unicode-path"), reference="opf"),
    Fixture("trap-rendition-first.epub", "by hand (Python zipfile)",
            "a container that lists a PDF rendition first (7)", rendition_first,
            reference="opf"),
    Fixture("trap-rootfile-misspelt.epub", "by hand (Python zipfile)",
            "a container whose only rootfile has a misspelt media type", rootfile_misspelt,
            reference="opf"),
    Fixture("trap-title-not-dc.epub", "by hand (Python zipfile)",
            "meta and other vocabularies' titles before the Dublin Core title (8)",
            title_not_dc, reference="opf"),
    Fixture("trap-title-markup.epub", "by hand (Python zipfile)",
            "a title with child elements and blanks between them (9)", title_markup,
            reference="opf"),
    Fixture("trap-cover-both.epub", "by hand (Python zipfile)",
            "a cover-image item and a meta cover that names another item (10)", cover_both,
            reference="opf"),
    Fixture("trap-meta-cover.epub", "by hand (Python zipfile)",
            "an EPUB 2 meta cover only, an empty title", meta_cover_only, reference="opf"),
    Fixture("trap-missing-chapter.epub", "by hand (Python zipfile)",
            "a chapter missing from the archive and one that is not UTF-8", missing_chapter,
            reference="opf"),
]

TOOLS = {"zip": "zip", "7z": "p7zip-full", "bsdtar": "libarchive-tools", "pandoc": "pandoc",
         "go": "golang-go"}


def install_writers():
    missing = [package for tool, package in TOOLS.items() if shutil.which(tool) is None]
    if missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing],
                       env=env, check=True)


def main(names):
    chosen = [f for f in TABLE if f.committed and (not names or f.name in names)]
    install_writers()
    FIXTURES.mkdir(exist_ok=True)
    for fixture in chosen:
        path = FIXTURES / fixture.name
        path.unlink(missing_ok=True)
        fixture.make(path)
        print("%-32s %7d bytes  %s" % (fixture.name, path.stat().st_size, fixture.writer))


if __name__ == "__main__":
    main(sys.argv[1:])
