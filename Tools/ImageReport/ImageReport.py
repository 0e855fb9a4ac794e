#!/usr/bin/env python3
"""Size and stack report of the IA32 image.

Size: the bytes of each library of the image (Ppi/Corvale, Library/<Name>, Platform/Ia32) in each section,
from the linker's maps, beside the image's sections and total size; the report checks that its sums match
the image and fails when they do not.

Stack: the worst-case stack depth of DebugPrint and DebugAssert, from the compiler's per-function stack
usage (.su files) and the call graph of the linked code (llvm-objdump -d), with the deepest path, under
general rules (StackRules.py): every call can happen, and only the module's two recursions, each bounded;
the report fails on any other cycle, on a call the graph cannot follow and on a function without a frame.
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache beside the sources

from StackGraph import LibraryOf, Run  # noqa: E402
from StackReport import StackReport  # noqa: E402

TE_SIZE_TARGET = 8192  # the flash the TE image may take


# ---------------------------------------------------------------------------------------------------------
# What the image and the maps say


class Image:
    def __init__(self, Options):
        self.Efi = Options.efi
        self.Te = Options.te
        self.FileSize = os.path.getsize(Options.efi)
        self.TeSize = os.path.getsize(Options.te) if os.path.exists(Options.te) else None
        self.Sections = []  # (name, rva, virtual size, raw size, file offset)
        Fields = {}
        for Line in Run([Options.readobj, "--sections", Options.efi]).splitlines():
            Match = re.match(r"\s*(Name|VirtualSize|VirtualAddress|RawDataSize|PointerToRawData):\s*(\S+)", Line)
            if Match:
                Fields[Match.group(1)] = Match.group(2)
                if Match.group(1) == "PointerToRawData":
                    self.Sections.append((Fields["Name"], int(Fields["VirtualAddress"], 0),
                                          int(Fields["VirtualSize"], 0), int(Fields["RawDataSize"], 0),
                                          int(Fields["PointerToRawData"], 0)))
        Headers = Run([Options.readobj, "--file-headers", Options.efi])
        self.SizeOfHeaders = int(re.search(r"SizeOfHeaders:\s*(\d+)", Headers).group(1))
        self.ImageBase = int(re.search(r"ImageBase:\s*(\S+)", Headers).group(1), 0)
        with open(Options.efi, "rb") as File:
            self.Bytes = File.read()

    def Read32(self, Address):
        """The 32-bit word at an absolute address of the image as linked (an RVA is its file offset)."""
        Offset = Address - self.ImageBase
        if 0 <= Offset <= len(self.Bytes) - 4:
            return int.from_bytes(self.Bytes[Offset:Offset + 4], "little")
        return None

    def String(self, Address):
        """The zero-terminated 8-bit text at an absolute address of a data section, or None."""
        Rva = Address - self.ImageBase
        if not any(Name != ".text" and Start <= Rva < Start + Size for Name, Start, Size, _, _ in self.Sections):
            return None
        End = self.Bytes.find(b"\0", Rva)
        Text = self.Bytes[Rva:End] if End >= 0 else b""
        if End < 0 or not all(32 <= B < 127 or B in (9, 10, 13) for B in Text):
            return None
        return Text.decode("ascii")


class LinkMaps:
    """The two maps of one link: /lldmap lists every input section with its object; /map lists every
    symbol with its object's file name, which places what the first one leaves out (merged strings)."""

    def __init__(self, MapPath, LldMapPath):
        self.OutputSections = {}  # name -> (address, size)
        self.Chunks = []  # (address, size, output section, object path)
        self.Names = {}  # address -> readable names of the symbols there
        Output = None
        for Line in open(LldMapPath):
            Match = re.match(r"([0-9a-fA-F]{8}) ([0-9a-fA-F]{8}) +(\d+) (.*)$", Line.rstrip("\n"))
            if not Match:
                continue
            Address, Size, Rest = int(Match.group(1), 16), int(Match.group(2), 16), Match.group(4)
            if not Rest.startswith(" "):
                Output = Rest.strip()
                self.OutputSections[Output] = (Address, Size)
            elif Rest.startswith("         "):
                self.Names.setdefault(Address, []).append(Rest.strip())
            elif Size:
                self.Chunks.append((Address, Size, Output, Rest.strip().rsplit(":(", 1)[0]))
        self.Symbols = []  # (address, mangled name, object file name)
        for Line in open(MapPath):
            Match = re.match(r"\s*[0-9a-fA-F]{4}:[0-9a-fA-F]{8}\s+(\S+)\s+([0-9a-fA-F]{16})\s+(\S+)\s*$", Line)
            if Match:
                self.Symbols.append((int(Match.group(2), 16), Match.group(1), Match.group(3)))
        self.Symbols.sort()
        self.ObjectsByFileName = {}
        for Chunk in self.Chunks:
            self.ObjectsByFileName.setdefault(os.path.basename(Chunk[3]), set()).add(Chunk[3])

    def ObjectNamed(self, FileName):
        Objects = self.ObjectsByFileName.get(FileName, set())
        return next(iter(Objects)) if len(Objects) == 1 else None


# ---------------------------------------------------------------------------------------------------------
# Size report


def SizeReport(TheImage, Maps):
    Problems = []
    Bytes = {}  # (library, section) -> bytes
    Padding = {}
    for Name, Rva, VirtualSize, RawSize, Offset in TheImage.Sections:
        if Name not in Maps.OutputSections:
            continue
        Start, Size = Maps.OutputSections[Name]
        if (Start, Size) != (Rva, VirtualSize):
            Problems.append(f"{Name}: the map says {Size} bytes at 0x{Start:X}, the image {VirtualSize} at 0x{Rva:X}")
        Covered = sorted((A, S, O) for A, S, Section, O in Maps.Chunks if Section == Name)
        Cursor = Start
        Gaps = []
        for Address, ChunkSize, Object in Covered:
            if Address < Cursor or Address + ChunkSize > Start + Size:
                Problems.append(f"{Name}: the input section of {Object} at 0x{Address:X} overlaps or leaves the section")
            if Address > Cursor:
                Gaps.append((Cursor, Address))
            Key = (LibraryOf(Object), Name)
            Bytes[Key] = Bytes.get(Key, 0) + ChunkSize
            Cursor = max(Cursor, Address + ChunkSize)
        if Cursor < Start + Size:
            Gaps.append((Cursor, Start + Size))
        if Name == ".reloc" and not Covered:
            Bytes[("(base relocations)", Name)] = Size
            continue
        # What the input-section map leaves out is placed by the symbols there, each running to the next.
        for GapStart, GapEnd in Gaps:
            Inside = [S for S in Maps.Symbols if GapStart <= S[0] < GapEnd]
            Edges = [S[0] for S in Inside] + [GapEnd]
            Padding[Name] = Padding.get(Name, 0) + (Edges[0] - GapStart)
            for Index, (Address, Symbol, FileName) in enumerate(Inside):
                Object = Maps.ObjectNamed(FileName)
                Library = LibraryOf(Object) if Object else f"({FileName})"
                Key = (Library, Name)
                Bytes[Key] = Bytes.get(Key, 0) + (Edges[Index + 1] - Address)
    SectionNames = [S[0] for S in TheImage.Sections]
    Libraries = sorted({L for L, _ in Bytes},
                       key=lambda L: (L.startswith("("), not L.startswith("Ppi/"), L.startswith("Platform/"), L))

    print(f"Corvale.efi: {TheImage.FileSize} bytes", end="")
    if TheImage.TeSize is not None:
        Stripped = TheImage.FileSize + 40 - TheImage.TeSize
        Verdict = "within" if TheImage.TeSize <= TE_SIZE_TARGET else "ABOVE"
        print(f"; Corvale.te: {TheImage.TeSize} bytes (a 40-byte TE header in place of the first {Stripped}; "
              f"{Verdict} the {TE_SIZE_TARGET}-byte target)")
    else:
        print()
    print()
    print(f"  {'section':<12}{'RVA':>8}{'bytes':>8}{'in file':>9}")
    print(f"  {'headers':<12}{'0x0':>8}{'':>8}{TheImage.SizeOfHeaders:>9}")
    FileBytes = TheImage.SizeOfHeaders
    for Name, Rva, VirtualSize, RawSize, Offset in TheImage.Sections:
        print(f"  {Name:<12}{'0x%X' % Rva:>8}{VirtualSize:>8}{RawSize:>9}")
        FileBytes += RawSize
    print(f"  {'total':<12}{'':>8}{sum(S[2] for S in TheImage.Sections):>8}{FileBytes:>9}")
    if FileBytes != TheImage.FileSize:
        Problems.append(f"headers and sections hold {FileBytes} bytes, the file {TheImage.FileSize}")
    print()

    Width = max([len(L) for L in Libraries] + [20]) + 2
    print(f"  {'library':<{Width}}" + "".join(f"{N:>9}" for N in SectionNames) + f"{'total':>9}")
    Totals = {N: 0 for N in SectionNames}
    for Library in Libraries + ["(alignment)"]:
        Row = {N: (Bytes.get((Library, N), 0) if Library != "(alignment)" else Padding.get(N, 0)) for N in SectionNames}
        for N in SectionNames:
            Totals[N] += Row[N]
        print(f"  {Library:<{Width}}" + "".join(f"{Row[N]:>9}" for N in SectionNames) + f"{sum(Row.values()):>9}")
    print(f"  {'total':<{Width}}" + "".join(f"{Totals[N]:>9}" for N in SectionNames) + f"{sum(Totals.values()):>9}")
    for Name, Rva, VirtualSize, RawSize, Offset in TheImage.Sections:
        if Name in Maps.OutputSections and Totals[Name] != VirtualSize:
            Problems.append(f"{Name}: the libraries and alignment add up to {Totals[Name]} bytes, the section holds {VirtualSize}")
    print("  (bytes of each section as the image holds them, before the file alignment; the base relocations")
    print("  are the table that the linker makes for the image's absolute addresses)")
    return Problems


def main():
    Parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    Parser.add_argument("--efi", required=True)
    Parser.add_argument("--te", required=True)
    Parser.add_argument("--map", required=True)
    Parser.add_argument("--lldmap", required=True)
    Parser.add_argument("--objects", required=True, help="directory of the image's objects and .su files")
    Parser.add_argument("--objdump", default="llvm-objdump")
    Parser.add_argument("--readobj", default="llvm-readobj")
    Options = Parser.parse_args()

    Maps = LinkMaps(Options.map, Options.lldmap)
    TheImage = Image(Options)
    Problems = SizeReport(TheImage, Maps)
    print()
    StackProblems, Broken = StackReport(Maps, Options, TheImage)
    if TheImage.TeSize is not None and TheImage.TeSize > TE_SIZE_TARGET:
        print()
        print(f"Size target not met: Corvale.te holds {TheImage.TeSize} bytes")
    if StackProblems:
        print()
        print("Stack target not met: " + "; ".join(StackProblems))
    if Broken:
        print()
        for Premise in Broken:
            print(f"stack bound not sound: {Premise}", file=sys.stderr)
        print("The stack figures above do not bound every path of the image.", file=sys.stderr)
        return 1
    if Problems:
        print()
        for Problem in Problems:
            print(f"size report does not match the image: {Problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
