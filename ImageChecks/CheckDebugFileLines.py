#!/usr/bin/env python3
"""CheckDebugFileLines.py TE DEBUG LLDMAP READOBJ SYMBOLIZER: the debug file names every code byte of the TE
image right. For each byte of the TE's .text, llvm-symbolizer, reading the debug file at that byte's
address there (RVA + the debug file's offset), must name the function that the shipped link's own map
(LLDMAP, the plain link's /lldmap) places at that RVA, and give a source line of that function's object;
each function must have lines of its own source file.
"""
import collections
import os
import re
import subprocess
import sys

from DebugFile import Checks, DebugFile, Offset, TeImage


def ShortName(Name):
    """The function's own name: no parameters, namespaces or C symbol underscore."""
    Name = Name.split("(anonymous namespace)::")[-1]
    Name = re.sub(r"\(.*$", "", Name).split("::")[-1]
    return Name[1:] if Name.startswith("_") else Name


def MapFunctions(LldMap, TextStart, TextEnd):
    """(start, end, short name, source file name) of each code input section of the link map."""
    Pieces = []
    for Line in open(LldMap):
        Match = re.match(r"([0-9a-fA-F]{8}) ([0-9a-fA-F]{8}) +\d+ +(\S.*)$", Line.rstrip("\n"))
        if not Match:
            continue
        Address, Size, Rest = int(Match[1], 16), int(Match[2], 16), Match[3]
        Input = re.match(r"(.*)\.obj:\((\.text[^)]*)\)$", Rest)
        if Input and Size and TextStart <= Address < TextEnd:
            Pieces.append([Address, Address + Size, None, os.path.basename(Input[1])])
        elif not Input and Pieces and Pieces[-1][0] == Address and Pieces[-1][2] is None:
            Pieces[-1][2] = ShortName(Rest.strip())
    return Pieces


def main(TePath, DebugPath, LldMap, Readobj, Symbolizer):
    C = Checks()
    Te = TeImage(TePath)
    Debug = DebugFile(Readobj, DebugPath)
    Delta = Offset(Te, Debug)
    _, Rva, Size, _ = Te.Section(".text")
    Pieces = MapFunctions(LldMap, Te.ImageBase + Rva, Te.ImageBase + Rva + Size)
    C.Check("functions in the shipped link's map", "yes", "yes" if Pieces else "no")
    Addresses = "".join(f"0x{Te.ImageBase + Rva + Delta + I:x}\n" for I in range(Size))
    Output = subprocess.run([Symbolizer, "--obj", DebugPath, "--functions=short", "--inlining", "--demangle"],
                            input=Addresses, capture_output=True, text=True, check=True).stdout
    Answers = [Block.split("\n") for Block in Output.strip("\n").split("\n\n")]
    C.Check("answers of llvm-symbolizer, one per code byte", Size, len(Answers))
    Wrong, Unnamed = collections.Counter(), 0
    OwnLines = collections.defaultdict(int)
    Piece = 0
    for Index, Answer in enumerate(Answers[:Size]):
        Address = Te.ImageBase + Rva + Index
        while Piece < len(Pieces) and Pieces[Piece][1] <= Address:
            Piece += 1
        # Frames from the innermost inlined one out: the last one is the function that holds the byte.
        Frames = [(Answer[I], Answer[I + 1]) for I in range(0, len(Answer) - 1, 2)] or [("??", "??:0:0")]
        Function = Frames[-1][0]
        if Piece >= len(Pieces) or not Pieces[Piece][0] <= Address:
            Unnamed += Function != "??"  # a byte of no function: alignment between them
            continue
        Start, End, Name, Source = Pieces[Piece]
        if ShortName(Function) != Name:
            Wrong[f"{Name} (debug file: {Function})"] += 1
        for _, Place in Frames:
            if os.path.basename(re.sub(r":\d+:\d+$", "", Place)) == Source and not Place.endswith(":0:0"):
                OwnLines[Start] += 1
    C.Check("code bytes whose function the debug file names otherwise than the map (bytes)", {}, dict(Wrong))
    C.Check("bytes between functions that the debug file gives a function", 0, Unnamed)
    C.Check("functions without a line of their own source file", [],
            sorted(P[2] for P in Pieces if not OwnLines[P[0]]))
    C.Finish()


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
