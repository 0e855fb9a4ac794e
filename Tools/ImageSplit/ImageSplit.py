#!/usr/bin/env python3
"""ImageSplit LINKED.efi SHIPPED.efi DEBUG: the two products of the module's one link.

The linker writes one PE32 with the module's DWARF in trailing sections that the image never loads, and a
COFF symbol table after them. From it come:

  SHIPPED.efi  the PE32 that becomes the TE image: every loaded section byte for byte where the link put it,
               the trailing debug sections, their headers and the symbol table left out. The PE headers move
               up (the DOS header's e_lfanew says where they start) until the section table ends where the
               first section begins: no gap opens where the debug sections' headers stood, and the TE image,
               which keeps everything from the section table on, holds no padding before its code.
  DEBUG        an ELF32 file for gdb and llvm-symbolizer: the same loaded sections at the addresses of the
               link (ImageBase + RVA), the DWARF sections as the linker resolved them, call-frame information
               for every function (made here, see CallFrames.py) and the COFF symbols.

A linked image whose debug sections are not all behind its loaded ones, or that this tool cannot read, is
refused with a message and exit status 1; nothing is written then.
"""

import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from Elf32Writer import (SHF_ALLOC, SHF_EXECINSTR, SHF_WRITE, STT_FUNC, STT_OBJECT, ElfSection,  # noqa: E402
                         ElfSymbol, WriteElf)
from LinkedImage import (CODE, DIRECTORY_BASE_RELOCATION, DIRECTORY_DEBUG, DISCARDABLE, EXECUTE,  # noqa: E402
                         INITIALIZED_DATA, WRITE, ImageError, LinkedImage)

STORAGE_EXTERNAL = 2


def IsDebugSection(Section):
    return Section.Name.startswith(".debug_") and Section.Characteristics & DISCARDABLE


def SplitSections(Image):
    Loaded = [S for S in Image.Sections if not IsDebugSection(S)]
    Debug = [S for S in Image.Sections if IsDebugSection(S)]
    if Image.Sections[:len(Loaded)] != Loaded:
        raise ImageError("a debug section lies between sections that the image loads")
    if not Loaded:
        raise ImageError("the image has no section that it loads")
    return Loaded, Debug


def ShippedImage(Image, Loaded, Debug):
    """The PE32 without the debug sections and the symbol table, every loaded byte where it was."""
    Data = Image.Bytes
    FirstSection = min(S.FileOffset for S in Loaded if S.RawSize)
    LastEnd = max(S.FileOffset + S.RawSize for S in Loaded)
    TableEnd = Image.SectionTableOffset + 40 * len(Image.Sections)
    if FirstSection < TableEnd:
        raise ImageError("a loaded section overlaps the section table")
    Moved = FirstSection - 40 * len(Loaded) - Image.SectionTableOffset
    Out = bytearray(Data[:Image.PeOffset])
    struct.pack_into("<I", Out, 0x3C, Image.PeOffset + Moved)
    Out += b"\0" * Moved
    Headers = bytearray(Data[Image.PeOffset:Image.SectionTableOffset])
    Coff = 4
    Optional = 24
    struct.pack_into("<H", Headers, Coff + 2, len(Loaded))
    struct.pack_into("<II", Headers, Coff + 8, 0, 0)  # no COFF symbol table
    LastVirtualEnd = max(S.Rva + max(S.VirtualSize, S.RawSize) for S in Loaded)
    Alignment = Image.SectionAlignment
    struct.pack_into("<I", Headers, Optional + 56, (LastVirtualEnd + Alignment - 1) // Alignment * Alignment)
    struct.pack_into("<I", Headers, Optional + 8, sum(S.RawSize for S in Loaded
                                                      if S.Characteristics & INITIALIZED_DATA))
    DebugRva, DebugSize = Image.Directory(DIRECTORY_DEBUG)
    if DebugSize:
        Holder = Image.SectionHolding(DebugRva, DebugSize)
        if Holder is None:
            raise ImageError("the debug directory lies outside every section")
        if Holder in Debug:
            # The linker's record of the debug information, which goes with it.
            struct.pack_into("<II", Headers, Optional + 96 + 8 * DIRECTORY_DEBUG, 0, 0)
    RelocationRva, RelocationSize = Image.Directory(DIRECTORY_BASE_RELOCATION)
    if RelocationSize and not any(S.Holds(RelocationRva, RelocationSize) for S in Loaded):
        raise ImageError("the base relocation directory lies outside the loaded sections")
    Out += Headers
    for Section in Loaded:
        Out += Data[Section.HeaderOffset:Section.HeaderOffset + 40]
    assert len(Out) == FirstSection
    Out += Data[FirstSection:LastEnd]
    return bytes(Out)


def ElfFlags(Section):
    Flags = SHF_ALLOC
    if Section.Characteristics & (CODE | EXECUTE):
        Flags |= SHF_EXECINSTR
    if Section.Characteristics & WRITE:
        Flags |= SHF_WRITE
    return Flags


def DebugSymbols(Image, Loaded):
    """The COFF symbols of the loaded sections, each sized up to the next one (or its section's end). The
    linker's names of string literals are left out: a debugger then shows the text, not the name."""
    ByIndex = {S.Index: S for S in Loaded}
    Named = [Sym for Sym in Image.Symbols() if Sym.SectionNumber in ByIndex and not Sym.Name.startswith(".")
             and Sym.StorageClass in (2, 3, 6)]
    Wanted = [Sym for Sym in Named if not Sym.Name.startswith("??_C@")]
    Starts = {}
    for Sym in Named:
        Starts.setdefault(Sym.SectionNumber, set()).add(Sym.Value)
    Result = []
    for Sym in Wanted:
        Section = ByIndex[Sym.SectionNumber]
        Later = [V for V in Starts[Sym.SectionNumber] if V > Sym.Value]
        End = min(Later) if Later else Section.VirtualSize
        Address = Image.ImageBase + Section.Rva + Sym.Value
        Kind = STT_FUNC if Sym.IsFunction() or Section.Characteristics & CODE else STT_OBJECT
        Result.append(ElfSymbol(Sym.Name, Address, End - Sym.Value, Kind, Sym.StorageClass == STORAGE_EXTERNAL,
                                Section.Name))
    return Result


def DebugFile(Image, Loaded, Debug, Objdump, LinkedPath):
    Sections = [ElfSection(S.Name, Image.Contents(S), Image.ImageBase + S.Rva, ElfFlags(S), 32) for S in Loaded]
    Sections += [ElfSection(S.Name, Image.Contents(S)) for S in Debug if S.Name != ".debug_frame"]
    Symbols = DebugSymbols(Image, Loaded)
    if Objdump:
        from CallFrames import CallFrames
        Sections.append(ElfSection(".debug_frame", CallFrames(Image, Loaded, Symbols, Objdump, LinkedPath), 0, 0, 4))
    return Sections, Symbols


def WriteReplacing(Path, Write):
    Folder = os.path.dirname(os.path.abspath(Path))
    Handle, Temporary = tempfile.mkstemp(prefix=os.path.basename(Path) + ".", suffix=".partial", dir=Folder)
    os.close(Handle)
    try:
        Write(Temporary)
        os.chmod(Temporary, 0o644)
        os.replace(Temporary, Path)
    finally:
        if os.path.exists(Temporary):
            os.unlink(Temporary)


def main(Arguments):
    Objdump = None
    if len(Arguments) >= 2 and Arguments[0] == "--objdump":
        Objdump = Arguments[1]
        Arguments = Arguments[2:]
    if len(Arguments) != 3:
        print("usage: ImageSplit.py [--objdump LLVM_OBJDUMP] LINKED.efi SHIPPED.efi DEBUG", file=sys.stderr)
        return 2
    Linked, Shipped, Debug = Arguments
    try:
        Image = LinkedImage(Linked)
        Loaded, DebugSections = SplitSections(Image)
        if not DebugSections:
            raise ImageError("the link holds no debug sections (was it linked with /debug:dwarf?)")
        ShippedBytes = ShippedImage(Image, Loaded, DebugSections)
        Sections, Symbols = DebugFile(Image, Loaded, DebugSections, Objdump, Linked)
    except (ImageError, struct.error) as Error:
        print(f"ImageSplit: {Linked}: {Error}", file=sys.stderr)
        return 1

    def WriteShipped(Path):
        with open(Path, "wb") as File:
            File.write(ShippedBytes)

    WriteReplacing(Shipped, WriteShipped)
    WriteReplacing(Debug, lambda Path: WriteElf(Path, Image.ImageBase + Image.EntryPoint, Sections, Symbols))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
