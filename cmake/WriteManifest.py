#!/usr/bin/env python3
"""Writes the manifest of what an integrator takes from the build (cmake/Install.cmake): the module's
version, the source revision when the sources are a git checkout of their own, the TE image's entry point,
the image report's size and stack figures, and each installed file's size and SHA-256. The manifest is
rewritten only when its text changes, and holds nothing of the machine or the folders it was built in, so
that two builds of the same sources write the same manifest.

  WriteManifest.py --output FILE --version TEXT --build-number N --file-guid GUID --source DIR --te FILE
                   --map FILE --file INSTALLED=BUILT ... -- IMAGE REPORT COMMAND...
"""

import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys

TE_SIGNATURE = b"VZ"


def Fail(Message):
    sys.exit("WriteManifest: " + Message)


def SourceRevision(Source):
    """The commit the sources are at, or why there is none; only a checkout whose top is Source counts."""
    def Git(*Arguments):
        return subprocess.run(["git", "-C", Source, *Arguments], capture_output=True, text=True)

    Top = Git("rev-parse", "--show-toplevel")
    if Top.returncode != 0 or os.path.realpath(Top.stdout.strip()) != os.path.realpath(Source):
        return "unknown (the sources are not a git checkout)"
    Head = Git("rev-parse", "--verify", "HEAD")
    if Head.returncode != 0:
        return "unknown (the checkout has no commit)"
    Changed = Git("status", "--porcelain", "--untracked-files=no")
    return Head.stdout.strip() + (" with changes not committed" if Changed.stdout.strip() else "")


def EntryPoint(Te, Map):
    """The TE header's AddressOfEntryPoint and the public symbol that the link map names there."""
    with open(Te, "rb") as File:
        Header = File.read(40)
    if len(Header) < 40 or Header[:2] != TE_SIGNATURE:
        Fail(f"{Te} is no TE image (no 'VZ' header)")
    (Rva,) = struct.unpack_from("<I", Header, 8)
    # Public symbols: " 0001:00000000       _ModuleEntryPoint          00000000000001e8     AutoGen.cpp.obj"
    Names = []
    with open(Map, encoding="utf-8", errors="replace") as File:
        for Line in File:
            Match = re.match(r"\s*[0-9a-fA-F]{4}:[0-9a-fA-F]{8}\s+(\S+)\s+([0-9a-fA-F]{16})\s", Line)
            if Match and int(Match.group(2), 16) == Rva:
                Names.append(Match.group(1).lstrip("_"))
    if not Names:
        Fail(f"{Map} names no symbol at the entry point's RVA 0x{Rva:X}")
    return Rva, Names[0]


def Digest(Path):
    with open(Path, "rb") as File:
        return hashlib.sha256(File.read()).hexdigest()


def main():
    Parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for Option in ("--output", "--version", "--build-number", "--file-guid", "--source", "--te", "--map"):
        Parser.add_argument(Option, required=True)
    Parser.add_argument("--file", action="append", required=True, metavar="INSTALLED=BUILT")
    Parser.add_argument("report", nargs="+", help="the image report's command line")
    Arguments = Parser.parse_args()

    Rva, Name = EntryPoint(Arguments.te, Arguments.map)
    Report = subprocess.run(Arguments.report, capture_output=True, text=True)
    if Report.returncode != 0:
        Fail("the image report failed:\n" + Report.stdout + Report.stderr)

    Lines = [
        f"Corvale {Arguments.version} (build {Arguments.build_number})",
        f"Source revision: {SourceRevision(Arguments.source)}",
        f"PEIM file name: {Arguments.file_guid}",
        f"TE entry point: RVA 0x{Rva:X} ({Name})",
        "",
        "Files (bytes, SHA-256, path under the install prefix):",
    ]
    for Pair in Arguments.file:
        Installed, _, Built = Pair.partition("=")
        Lines.append(f"  {os.path.getsize(Built):8}  {Digest(Built)}  {Installed}")
    Lines += ["", "Image report (size and stack):"]
    Lines += [("  " + Line).rstrip() for Line in Report.stdout.splitlines()]
    Text = "\n".join(Lines) + "\n"

    if os.path.exists(Arguments.output):
        with open(Arguments.output, encoding="utf-8") as File:
            if File.read() == Text:
                return
    with open(Arguments.output + ".new", "w", encoding="utf-8") as File:
        File.write(Text)
    os.replace(Arguments.output + ".new", Arguments.output)


if __name__ == "__main__":
    main()
