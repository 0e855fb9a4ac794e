"""Reading shared by the debug file's checks: the TE image from its own header and section table, the debug
file (the PE32 that the link with DWARF wrote) through llvm-readobj, and the uniform offset between the two.
Each check prints one "ok" or "FAIL" line per fact it compares and fails at the end if any differed."""

import re
import struct
import subprocess
import sys


class Checks:
    def __init__(self):
        self.Failures = 0

    def Check(self, What, Expected, Actual):
        if Expected == Actual:
            print(f"ok   {What}: {Actual}")
        else:
            print(f"FAIL {What}: expected {Expected}, found {Actual}")
            self.Failures += 1

    def Finish(self):
        if self.Failures:
            print(f"{self.Failures} check(s) failed")
            sys.exit(1)
        sys.exit(0)


def Run(Arguments):
    return subprocess.run(Arguments, check=True, capture_output=True, text=True).stdout


class TeImage:
    """The TE image as its 40-byte header and section table describe it."""

    def __init__(self, Path):
        self.Bytes = open(Path, "rb").read()
        Count = self.Bytes[4]
        self.Stripped = struct.unpack_from("<H", self.Bytes, 6)[0]
        self.ImageBase = struct.unpack_from("<Q", self.Bytes, 16)[0]
        self.RelocationRva, self.RelocationSize = struct.unpack_from("<II", self.Bytes, 24)
        self.Sections = []  # (name, RVA, size, bytes)
        self.End = 40 + 40 * Count  # where the last section's bytes end in the file
        for Index in range(Count):
            Header = 40 + 40 * Index
            Name = self.Bytes[Header:Header + 8].rstrip(b"\0").decode("ascii", "replace")
            VirtualSize, Rva, RawSize, RawOffset = struct.unpack_from("<IIII", self.Bytes, Header + 8)
            Offset = RawOffset - self.Stripped + 40
            Size = RawSize if VirtualSize == 0 or VirtualSize > RawSize else VirtualSize
            self.Sections.append((Name, Rva, Size, self.Bytes[Offset:Offset + Size]))
            self.End = max(self.End, Offset + RawSize)

    def Section(self, Name):
        return next((S for S in self.Sections if S[0] == Name), None)

    def Read(self, Rva, Size):
        for _, Start, Length, Data in self.Sections:
            if Start <= Rva and Rva + Size <= Start + Length:
                return Data[Rva - Start:Rva - Start + Size]
        return None

    def Relocations(self):
        """The RVAs that the 32-bit (HIGHLOW) base relocations name; other entries as (RVA, type)."""
        Table = self.Read(self.RelocationRva, self.RelocationSize) or b""
        Addresses, Others = [], []
        Offset = 0
        while Offset + 8 <= len(Table):
            Page, BlockSize = struct.unpack_from("<II", Table, Offset)
            if BlockSize < 8:
                break
            for Entry in struct.unpack_from(f"<{(BlockSize - 8) // 2}H", Table, Offset + 8):
                if Entry >> 12 == 3:
                    Addresses.append(Page + (Entry & 0xFFF))
                elif Entry >> 12:
                    Others.append((Page + (Entry & 0xFFF), Entry >> 12))
            Offset += BlockSize
        return Addresses, Others


class DebugFile:
    """The debug file as llvm-readobj reads it: its sections (name -> address, size, file offset, size in
    the file), its base relocations and the place of its debug directory's data."""

    def __init__(self, Readobj, Path):
        self.Path = Path
        self.Bytes = open(Path, "rb").read()
        Text = Run([Readobj, "--file-headers", "--sections", Path])
        self.Format = (re.search(r"^Format: (\S+)", Text, re.M) or [None, None])[1]
        self.Sections = {}
        for Block in re.findall(r"Section \{(.*?)\n  \}", Text, re.S):
            Fields = dict(re.findall(r"^\s*(\w+): (\S+)", Block, re.M))
            self.Sections[Fields["Name"]] = (int(Fields["VirtualAddress"], 0), int(Fields["VirtualSize"], 0),
                                             int(Fields["PointerToRawData"], 0), int(Fields["RawDataSize"], 0))
        Relocations = Run([Readobj, "--coff-basereloc", Path])
        self.Relocations = [int(A, 16) for A in re.findall(r"Type: HIGHLOW\s+Address: 0x([0-9A-Fa-f]+)", Relocations)]
        Directory = Run([Readobj, "--coff-debug-directory", Path])
        self.DebugRecords = [(int(A, 16), int(S, 16)) for S, A in
                             re.findall(r"SizeOfData: 0x([0-9A-Fa-f]+)\s+AddressOfRawData: 0x([0-9A-Fa-f]+)", Directory)
                             if int(A, 16)]
        Headers = Run([Readobj, "--file-headers", Path])
        Match = re.search(r"DebugRVA: 0x([0-9A-Fa-f]+)\s+DebugSize: 0x([0-9A-Fa-f]+)", Headers)
        self.DebugDirectory = (int(Match[1], 16), int(Match[2], 16)) if Match else (0, 0)

    def Read(self, Name, Size):
        Address, VirtualSize, Offset, RawSize = self.Sections[Name]
        return self.Bytes[Offset:Offset + min(Size, RawSize)]


def Offset(Te, Debug):
    """How far above the TE image's the debug file's code lies: its .text address less the TE's .text RVA."""
    Text = Te.Section(".text")
    if Text is None or ".text" not in Debug.Sections:
        return None
    return Debug.Sections[".text"][0] - (Te.ImageBase + Text[1])
