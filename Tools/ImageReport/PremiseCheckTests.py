#!/usr/bin/env python3
"""Shows that the stack report's premise checks catch a broken premise: the report passes on the image as
built, and fails, naming the premise, on copies of the image in which one format or check text is changed
(same length, so nothing else moves), and on a copy of the source whose common-call guard is changed.
Takes the arguments of ImageReport.py."""

import os
import subprocess
import sys
import tempfile

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ImageReport.py")

# (what is changed, bytes in the image, their replacement, words the report must print on failing)
CASES = [
    ("the GUID text's nested format gets a %g", b"%08x-%04x-%04x-", b"%08g-%04x-%04x-",
     "holds a %g, %t, %r or a 64-bit number"),
    ("the report format gets a 64-bit number", b"%a(%d): %a\n", b"%a%ld): %a\n",
     "holds a %g, %t, %r or a 64-bit number"),
    ("the engine's buffer check gets another text", b"\0(Buffer != ((void *) 0))\0",
     b"\0(Buffer != ((void *) 1))\0", "is named by no rule"),
    ("the null-format check of the engine is gone", b"\0(Format != ((void *) 0))\0",
     b"\0(Format != ((void *) 9))\0", "no check (Format != ((void *) 0)) reports from the engine's start of call"),
]


# (what is changed, source file, its text, the replacement, words the report must print on failing)
SOURCE_CASES = [
    ("the common call's guard no longer tests the format", "Library/BasePrintLib/PrintLibInternal.cpp",
     "BufferSize != 0 && Buffer != nullptr && Format != nullptr) {", "BufferSize != 0 && Buffer != nullptr) {",
     "no longer reads"),
]


def RunReport(Arguments, Efi, Source=None):
    Changed = list(Arguments)
    Changed[Changed.index("--efi") + 1] = Efi
    if Source is not None:
        Changed[Changed.index("--source") + 1] = Source
    return subprocess.run([sys.executable, REPORT] + Changed, capture_output=True, text=True)


def Check(What, Result, Expected, Failures):
    if Result.returncode == 1 and Expected in Result.stderr:
        print(f"ok   {What}: the report fails with \"{Expected}\"")
    else:
        Failures.append(f"{What}: exit status {Result.returncode}, expected 1 and \"{Expected}\"; "
                        f"stderr: {Result.stderr.strip() or '(empty)'}")


def main():
    Arguments = sys.argv[1:]
    Efi = Arguments[Arguments.index("--efi") + 1]
    Failures = []
    Result = RunReport(Arguments, Efi)
    if Result.returncode != 0 or "premise broken" in Result.stderr:
        Failures.append(f"the image as built: the report fails ({Result.returncode}): {Result.stderr.strip()}")
    else:
        print("ok   the image as built: every premise holds")
    with open(Efi, "rb") as File:
        Original = File.read()
    with tempfile.TemporaryDirectory() as Directory:
        Copy = os.path.join(Directory, os.path.basename(Efi))
        for What, Old, New, Expected in CASES:
            if Original.count(Old) < 1:
                Failures.append(f"{What}: the image holds no {Old!r} to change")
                continue
            with open(Copy, "wb") as File:
                File.write(Original.replace(Old, New, 1))
            Check(What, RunReport(Arguments, Copy), Expected, Failures)
        Source = Arguments[Arguments.index("--source") + 1]
        for What, Path, Old, New, Expected in SOURCE_CASES:
            with open(os.path.join(Source, Path)) as File:
                Text = File.read()
            if Old not in Text:
                Failures.append(f"{What}: {Path} holds no {Old!r} to change")
                continue
            Changed = os.path.join(Directory, "source", Path)
            os.makedirs(os.path.dirname(Changed), exist_ok=True)
            with open(Changed, "w") as File:
                File.write(Text.replace(Old, New, 1))
            Check(What, RunReport(Arguments, Efi, os.path.join(Directory, "source")), Expected, Failures)
    for Failure in Failures:
        print(f"FAIL {Failure}")
    return 1 if Failures else 0


if __name__ == "__main__":
    sys.exit(main())
