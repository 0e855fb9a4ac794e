#!/usr/bin/env python3
"""LinkWithDwarf: runs the image's link with DWARF (lld-link in its MinGW mode) and passes its output on,
less the two notices that this link's own section rules always draw.

That mode is what keeps the linker's record of the debug information out of the loaded sections (it goes
to .buildid); it also adds its own rules .ctors=.rdata and .dtors=.rdata behind the link's, and says so
when the link has already sent those two sections elsewhere: "lld-link: warning: .ctors=.rdata: already
merged into .debug_str", the same for .dtors. The link sends them into a debug section on purpose, so
that its empty constructor lists stay out of the image as in the link without DWARF; lld-link has no
switch for these two notices, so they are dropped here, word for word. Every other line, and the link's
exit status, go through unchanged.

Usage: LinkWithDwarf.py LINKER ARGUMENTS...
"""
import subprocess
import sys

EXPECTED = {f"lld-link: warning: {Section}=.rdata: already merged into .debug_str" for Section in (".ctors", ".dtors")}


def main(Arguments):
    if not Arguments:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    Result = subprocess.run(Arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace")
    sys.stdout.write(Result.stdout)
    sys.stderr.write("".join(Line for Line in Result.stderr.splitlines(keepends=True)
                             if Line.rstrip("\r\n") not in EXPECTED))
    return Result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
