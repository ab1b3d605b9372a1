#!/usr/bin/env python3
"""Turns a help page (HTML) and what it refers to (pictures, style sheet) into
one MHTML file: a MIME multipart/related message whose first part is the page
and whose other parts are the files it names, each under the location the page
refers to it by, so that a program showing MHTML finds them inside the file.

    make-mhtml.py PAGE.html OUT.mht [--search DIR]... [--html-out DIR]

Files the page names by a relative path ("images/x.png", "help.css") are looked
up beside the page first, then in each --search folder. A reference that cannot
be found, or that leads out of those folders, stops the build. The output is
the same bytes for the same input (no dates, a boundary made from the content).

With --html-out, the page (named like OUT, ending in ".html") and the files it
names are also copied into DIR at the same relative places, for desktops that
have no program for MHTML.
"""
import base64
import hashlib
import html.parser
import mimetypes
import os
import quopri
import shutil
import sys

TYPES = {".png": "image/png", ".svg": "image/svg+xml", ".jpg": "image/jpeg", ".css": "text/css"}


class References(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.files = []
        self.title = ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        ref = None
        if tag == "img":
            ref = attrs.get("src")
        elif tag == "link" and "stylesheet" in (attrs.get("rel") or ""):
            ref = attrs.get("href")
        elif tag == "title":
            self._in_title = True
        if ref and "://" not in ref and not ref.startswith(("#", "data:", "/")) and ref not in self.files:
            self.files.append(ref)

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def find(ref, folders):
    for folder in folders:
        path = os.path.realpath(os.path.join(folder, ref))
        if path.startswith(os.path.realpath(folder) + os.sep) and os.path.isfile(path):
            return path
    return None


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    page, out = argv[1], argv[2]
    folders = [os.path.dirname(os.path.abspath(page))]
    html_out = None
    rest = argv[3:]
    while rest:
        if rest[0] not in ("--search", "--html-out") or len(rest) < 2:
            sys.stderr.write(__doc__)
            return 2
        if rest[0] == "--search":
            folders.append(rest[1])
        else:
            html_out = rest[1]
        rest = rest[2:]
    with open(page, "rb") as f:
        body = f.read()
    refs = References()
    refs.feed(body.decode("utf-8"))
    parts = []
    for ref in refs.files:
        path = find(ref, folders)
        if not path:
            sys.stderr.write("%s: %s not found\n" % (page, ref))
            return 1
        kind = TYPES.get(os.path.splitext(ref)[1].lower()) or mimetypes.guess_type(ref)[0]
        if not kind:
            sys.stderr.write("%s: no type known for %s\n" % (page, ref))
            return 1
        with open(path, "rb") as f:
            parts.append((ref, kind, f.read()))
        if html_out:
            target = os.path.join(html_out, ref)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
    name = os.path.splitext(os.path.basename(out))[0]
    if html_out:
        shutil.copyfile(page, os.path.join(html_out, name + ".html"))

    digest = hashlib.sha1(body)
    for ref, _, data in parts:
        digest.update(ref.encode() + data)
    boundary = "----=_TarnHelp_" + digest.hexdigest()[:24]
    # Every part is named by a location inside one folder, so the page's relative
    # references resolve to the other parts.
    base = "file:///Help/"
    title = " ".join(refs.title.split()) or name
    lines = [
        "From: <Saved by Tarn>",
        "Subject: " + (title if title.isascii() else "=?utf-8?B?%s?=" % base64.b64encode(title.encode()).decode()),
        "MIME-Version: 1.0",
        'Content-Type: multipart/related; type="text/html"; boundary="%s"' % boundary,
        "",
        "This is a multi-part message in MIME format.",
        "",
        "--" + boundary,
        'Content-Type: text/html; charset="utf-8"',
        "Content-Transfer-Encoding: quoted-printable",
        "Content-Location: %s%s.html" % (base, name),
        "",
        quopri.encodestring(body.replace(b"\r\n", b"\n")).decode("ascii").replace("\n", "\r\n").rstrip("\r\n"),
    ]
    for ref, kind, data in parts:
        encoded = base64.encodebytes(data).decode("ascii").rstrip("\n").replace("\n", "\r\n")
        lines += [
            "",
            "--" + boundary,
            "Content-Type: " + kind,
            "Content-Transfer-Encoding: base64",
            "Content-Location: " + base + ref,
            "",
            encoded,
        ]
    lines += ["", "--" + boundary + "--", ""]
    with open(out, "wb") as f:
        f.write("\r\n".join(lines).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
