#!/usr/bin/env python3
"""`cmake --install BUILD --prefix DIR` lays out what an integrator takes, and its manifest says what it is.
Installs into a fresh folder, then checks, each with a reader of its own: exactly the expected files, the
products byte for byte as the build made them, each file's size and SHA-256 as the manifest lists them,
the manifest's version as the PEIM file's version section holds it, its entry point as llvm-readobj reads
the image's, each installed header alone as C99, C11 and C++20, and the C consumer of the README's
integration section compiled against the installed headers. One ok or FAIL line per fact.

  CheckInstall.py BUILD SOURCE CLANG READOBJ
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

Build, Source, Clang, Readobj = sys.argv[1:5]
Failures = 0


def Check(What, Expected, Found):
    global Failures
    if Expected == Found:
        print(f"ok   {What}")
    else:
        Failures += 1
        print(f"FAIL {What}: expected {Expected!r}, found {Found!r}")


def Run(*Command):
    return subprocess.run(Command, capture_output=True, text=True)


def VersionSection(Ffs):
    """(build number, text) of the FFS file's version section (type 0x14), walking its sections."""
    Offset = 24  # the FFS file header
    while Offset + 4 <= len(Ffs):
        Size = int.from_bytes(Ffs[Offset:Offset + 3], "little")
        if Size < 4:
            break
        if Ffs[Offset + 3] == 0x14:
            Body = Ffs[Offset + 4:Offset + Size]
            return int.from_bytes(Body[:2], "little"), Body[2:].decode("utf-16-le").rstrip("\0")
        Offset += (Size + 3) & ~3
    return None


Prefix = tempfile.mkdtemp(prefix="corvale-install-")
try:
    Install = Run("cmake", "--install", Build, "--prefix", Prefix)
    Check("cmake --install succeeds", 0, Install.returncode)
    if Install.returncode:
        print(Install.stdout + Install.stderr)
    Installed = sorted(os.path.relpath(os.path.join(Folder, Name), Prefix)
                       for Folder, _, Names in os.walk(Prefix) for Name in Names)
    Headers = ["Include/BaseTypes.h", "Include/Guid/StaticPointerTable.h", "Include/Pi/PiHob.h",
               "Include/Pi/PiPeiCis.h", "Include/Ppi/AdapterPpi.h"]
    Check("the installed files", sorted(["Corvale.debug", "Corvale.debug.offset", "Corvale.ffs", "Corvale.manifest",
                                         "Corvale.te"] + Headers),
          Installed)

    for Name in ("Corvale.ffs", "Corvale.te", "Corvale.debug", "Corvale.debug.offset", "Corvale.manifest"):
        with open(os.path.join(Prefix, Name), "rb") as A, open(os.path.join(Build, Name), "rb") as B:
            Check(f"{Name} is the build's", True, A.read() == B.read())
    for Header in Headers:
        with open(os.path.join(Prefix, Header), "rb") as A, open(os.path.join(Source, Header), "rb") as B:
            Check(f"{Header} is the source's", True, A.read() == B.read())

    with open(os.path.join(Prefix, "Corvale.manifest"), encoding="utf-8") as File:
        Manifest = File.read()
    Listed = {}
    for Match in re.finditer(r"^  +(\d+)  ([0-9a-f]{64})  (\S+)$", Manifest, re.M):
        Listed[Match.group(3)] = (int(Match.group(1)), Match.group(2))
    Check("the manifest lists every other installed file", sorted(set(Installed) - {"Corvale.manifest"}),
          sorted(Listed))
    for Name, (Size, Digest) in sorted(Listed.items()):
        Path = os.path.join(Prefix, Name)
        if not os.path.exists(Path):
            continue
        with open(Path, "rb") as File:
            Bytes = File.read()
        Check(f"{Name}: size and SHA-256 as listed", (len(Bytes), hashlib.sha256(Bytes).hexdigest()), (Size, Digest))

    with open(os.path.join(Prefix, "Corvale.ffs"), "rb") as File:
        Version = VersionSection(File.read())
    Head = re.match(r"Corvale (\S+) \(build (\d+)\)\n", Manifest)
    Check("the manifest's version is the PEIM file's version section", Version,
          Head and (int(Head.group(2)), Head.group(1)))
    Check("the manifest names the source revision", True,
          re.search(r"^Source revision: ([0-9a-f]{40}( with changes not committed)?|unknown \(.*\))$", Manifest,
                    re.M) is not None)

    EfiHeaders = Run(Readobj, "--file-headers", os.path.join(Build, "image", "Corvale.efi")).stdout
    Entry = re.search(r"AddressOfEntryPoint: (0x[0-9A-Fa-f]+)", EfiHeaders)
    Said = re.search(r"^TE entry point: RVA (0x[0-9A-F]+) \(ModuleEntryPoint\)$", Manifest, re.M)
    Check("the manifest's entry point is the image's (llvm-readobj)", Entry and int(Entry.group(1), 16),
          Said and int(Said.group(1), 16))
    Check("the manifest holds the image report's sizes", True, re.search(r"\n  Corvale\.efi: \d+ bytes; Corvale\.te: "
                                                                        r"\d+ bytes", Manifest) is not None)
    Check("the manifest names no folder of the build", -1, Manifest.find(os.path.realpath(Build)))

    Alone = Run("sh", os.path.join(Source, "Tests", "SharedHeaders", "CheckHeadersCompileAlone.sh"), Clang,
                os.path.join(Prefix, "Include"), *[Header[len("Include/"):] for Header in Headers])
    print(Alone.stdout, end="")
    Check("each installed header compiles alone as C99, C11 and C++20", 0, Alone.returncode)

    with open(os.path.join(Source, "README.md"), encoding="utf-8") as File:
        Readme = File.read()
    Section = Readme[Readme.find("## Integrating the module"):]
    Snippet = re.search(r"```c\n(.*?)```", Section, re.S)
    Check("the README's integration section shows a C consumer", True, Snippet is not None)
    if Snippet:
        Consumer = os.path.join(Prefix, "ReadmeConsumer.c")
        with open(Consumer, "w", encoding="utf-8") as File:
            File.write(Snippet.group(1))
        Compiled = Run(Clang, "-m32", "-ffreestanding", "-std=c11", "-pedantic", "-Werror", "-Wall", "-Wextra",
                       "-fsyntax-only", "-I", os.path.join(Prefix, "Include"), Consumer)
        Check("the README's C consumer compiles against the installed headers", "", Compiled.stderr)
finally:
    shutil.rmtree(Prefix)
sys.exit(1 if Failures else 0)
