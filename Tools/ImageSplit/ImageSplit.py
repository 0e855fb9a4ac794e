#!/usr/bin/env python3
"""ImageSplit LINKED.efi SHIPPED.efi DEBUG: the two products of the module's one link.

The linker writes one PE32 with the module's DWARF in trailing sections that the image never loads, and a
COFF symbol table after them. From it come:

  SHIPPED.efi  the PE32 that becomes the TE image, as a link without DWARF lays it out: the debug sections,
               their section headers and the symbol table left out, the loaded sections moved down by the
               room those headers took (every address that the base relocations name moved with them, the
               base relocations made anew as the linker makes them). Its TE image is byte for byte the one
               that the same link without /debug:dwarf gives.
  DEBUG        an ELF32 file for gdb and llvm-symbolizer: the loaded sections of SHIPPED.efi at its addresses
               (ImageBase + RVA), the DWARF sections with their addresses moved as the code moved
               (DwarfRebase.py), call-frame information for every function (made here, see CallFrames.py)
               and the COFF symbols (C names without their leading underscore, C++ names as qualified names
               when llvm-undname is given).

A linked image whose debug sections are not all behind its loaded ones, or that this tool cannot read, is
refused with a message and exit status 1; nothing is written then.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from DwarfRebase import DwarfError, FrameBasesFromCfa, RebaseDwarf  # noqa: E402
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


def Align(Value, Alignment):
    return (Value + Alignment - 1) // Alignment * Alignment


def Shift(Image, Loaded):
    """How much lower the loaded sections lie once the debug sections' headers are gone: where a link without
    them would have put the first section (the headers rounded up to the alignment) against where it is."""
    if Image.SectionAlignment != Image.FileAlignment or Image.SectionAlignment == 0:
        raise ImageError("the section alignment differs from the file alignment")
    for Section in Loaded:
        if Section.RawSize and Section.Rva != Section.FileOffset:
            raise ImageError(f"section {Section.Name} does not lie in the file at its RVA")
    First = min(S.Rva for S in Loaded)
    Shifted = Align(Image.SectionTableOffset + 40 * len(Loaded), Image.SectionAlignment)
    if First < Shifted:
        raise ImageError("a loaded section overlaps the section table")
    return First - Shifted


def FixUps(Image):
    """The RVAs of the 32-bit words that the base relocations adjust."""
    Rva, Size = Image.Directory(DIRECTORY_BASE_RELOCATION)
    Targets = []
    if not Size:
        return Targets
    Holder = Image.SectionHolding(Rva, Size)
    if Holder is None:
        raise ImageError("the base relocation directory lies outside every section")
    At = Holder.FileOffset + Rva - Holder.Rva
    End = At + Size
    while At < End:
        Page, BlockSize = struct.unpack_from("<II", Image.Bytes, At)
        if BlockSize < 8 or At + BlockSize > End:
            raise ImageError("a base relocation block has a bad size")
        for Entry in range(At + 8, At + BlockSize, 2):
            Value = Image.U16(Entry)
            if Value >> 12 == 3:
                Targets.append(Page + (Value & 0xFFF))
            elif Value >> 12 != 0:
                raise ImageError(f"base relocation type {Value >> 12} is not a 32-bit address")
        At += BlockSize
    return Targets


def RelocationBlocks(Targets, Sections):
    """Base relocation blocks as the linker writes them: for each section in order, one per 4 KiB page that
    holds its fix-ups, an absolute entry padding each block to a multiple of 4 bytes."""
    Out = bytearray()
    for Start, End in Sections:
        Pages = {}
        for Target in sorted(T for T in Targets if Start <= T < End):
            Pages.setdefault(Target & ~0xFFF, []).append(Target & 0xFFF)
        for Page, Offsets in sorted(Pages.items()):
            Entries = [0x3000 | Offset for Offset in Offsets]
            if len(Entries) % 2:
                Entries.append(0)
            Out += struct.pack("<II", Page, 8 + 2 * len(Entries)) + struct.pack(f"<{len(Entries)}H", *Entries)
    return bytes(Out)


def ShippedImage(Image, Loaded, Debug, Delta):
    """The PE32 without the debug sections and the symbol table: its loaded sections Delta bytes lower, as a
    link without DWARF would have laid them out, each address in them that the base relocations name moved
    with them, and the base relocations made anew for the new addresses."""
    Data = Image.Bytes
    RelocationRva, RelocationSize = Image.Directory(DIRECTORY_BASE_RELOCATION)
    Relocations = Image.SectionHolding(RelocationRva, RelocationSize) if RelocationSize else None
    if Relocations is not None and (Relocations not in Loaded or Relocations is not Loaded[-1]
                                    or Relocations.Rva != RelocationRva):
        raise ImageError("the base relocations are not the last loaded section")
    Targets = FixUps(Image)
    Bodies = {}
    for Section in Loaded:
        if Section is Relocations:
            Body = RelocationBlocks([T - Delta for T in Targets],
                                    [(S.Rva - Delta, S.Rva - Delta + max(S.VirtualSize, S.RawSize)) for S in Loaded])
            Bodies[Section.Index] = (Body, len(Body), Align(len(Body), Image.FileAlignment))
            continue
        Body = bytearray(Data[Section.FileOffset:Section.FileOffset + Section.RawSize])
        for Target in Targets:
            if Section.Rva <= Target and Target + 4 <= Section.Rva + Section.RawSize:
                At = Target - Section.Rva
                struct.pack_into("<I", Body, At, (struct.unpack_from("<I", Body, At)[0] - Delta) & 0xFFFFFFFF)
        Bodies[Section.Index] = (bytes(Body), Section.VirtualSize, Section.RawSize)

    Headers = bytearray(Data[:Image.SectionTableOffset])
    Coff = Image.PeOffset + 4
    Optional = Image.OptionalOffset
    struct.pack_into("<H", Headers, Coff + 2, len(Loaded))
    struct.pack_into("<II", Headers, Coff + 8, 0, 0)  # no COFF symbol table
    Table = bytearray()
    End = 0
    for Section in Loaded:
        Body, VirtualSize, RawSize = Bodies[Section.Index]
        Header = bytearray(Data[Section.HeaderOffset:Section.HeaderOffset + 40])
        struct.pack_into("<IIII", Header, 8, VirtualSize, Section.Rva - Delta, RawSize,
                         Section.FileOffset - Delta if RawSize else 0)
        Table += Header
        End = max(End, Section.Rva - Delta + max(VirtualSize, RawSize))
    for Field in (16, 20, 24):  # AddressOfEntryPoint, BaseOfCode, BaseOfData
        Value = struct.unpack_from("<I", Headers, Optional + Field)[0]
        if Value:
            struct.pack_into("<I", Headers, Optional + Field, Value - Delta)
    struct.pack_into("<I", Headers, Optional + 56, Align(End, Image.SectionAlignment))  # SizeOfImage
    struct.pack_into("<I", Headers, Optional + 60, min(S.Rva for S in Loaded) - Delta)  # SizeOfHeaders
    struct.pack_into("<I", Headers, Optional + 4, sum(Bodies[S.Index][2] for S in Loaded if S.Characteristics & CODE))
    struct.pack_into("<I", Headers, Optional + 8, sum(Bodies[S.Index][2] for S in Loaded
                                                      if S.Characteristics & INITIALIZED_DATA))
    for Index in range(Image.DirectoryCount):
        Rva, Size = Image.Directory(Index)
        At = Optional + 96 + 8 * Index
        if Index == DIRECTORY_BASE_RELOCATION and Relocations is not None:
            struct.pack_into("<II", Headers, At, RelocationRva - Delta, Bodies[Relocations.Index][1])
        elif Size:
            Holder = Image.SectionHolding(Rva, Size)
            if Holder is None:
                raise ImageError(f"data directory {Index} lies outside every section")
            if Holder in Debug:
                # The linker's record of the debug information (the debug directory) goes with it.
                struct.pack_into("<II", Headers, At, 0, 0)
            else:
                struct.pack_into("<II", Headers, At, Rva - Delta, Size)
    Out = Headers + Table
    First = min(S.Rva for S in Loaded) - Delta
    Out += b"\0" * (First - len(Out))
    for Section in Loaded:
        Body, _, RawSize = Bodies[Section.Index]
        Offset = Section.FileOffset - Delta
        Out += b"\0" * (Offset - len(Out))
        Out += Body + b"\0" * (RawSize - len(Body))
    # Each section's bytes as it is loaded: the made-anew base relocations whole, whatever size the link gave them.
    return bytes(Out), {Index: Body[:VirtualSize] if VirtualSize else Body
                        for Index, (Body, VirtualSize, _) in Bodies.items()}


def ElfFlags(Section):
    Flags = SHF_ALLOC
    if Section.Characteristics & (CODE | EXECUTE):
        Flags |= SHF_EXECINSTR
    if Section.Characteristics & WRITE:
        Flags |= SHF_WRITE
    return Flags


def Undecorated(Name):
    """A C name as the source spells it (IA32 COFF prefixes an underscore, and stdcall and fastcall names carry
    @ and their argument bytes); C++ names, which begin with ?, stay as they are."""
    if Name.startswith("?"):
        return Name
    Match = re.match(r"^[_@](.+?)(@\d+)?$", Name)
    return Match.group(1) if Match else Name


def QualifiedName(Demangled):
    """The qualified name in llvm-undname's text of a symbol ("void __cdecl A::F(int)" -> "A::F",
    "char const *const `anonymous namespace'::X" -> "(anonymous namespace)::X")."""
    Text = Demangled.replace("`anonymous namespace'", "\x01")
    Depth = 0
    End = len(Text)
    for Index, Character in enumerate(Text):
        if Character in "<[":
            Depth += 1
        elif Character in ">]":
            Depth -= 1
        elif Character == "(" and Depth == 0:
            End = Index
            break
    Head = Text[:End].rstrip()
    Depth = 0
    Start = 0
    for Index in range(len(Head) - 1, -1, -1):
        if Head[Index] in ">]":
            Depth += 1
        elif Head[Index] in "<[":
            Depth -= 1
        elif Head[Index] == " " and Depth == 0:
            Start = Index + 1
            break
    Name = Head[Start:].lstrip("*&").replace("\x01", "(anonymous namespace)")
    return Name or None


def Demangled(Names, Undname):
    """MSVC C++ names (beginning with ?) -> their qualified names, read from llvm-undname."""
    Wanted = sorted({Name for Name in Names if Name.startswith("?")})
    if not Undname or not Wanted:
        return {}
    Output = subprocess.run([Undname], input="\n".join(Wanted) + "\n", capture_output=True, text=True)
    if Output.returncode != 0:
        return {}
    Result = {}
    Lines = Output.stdout.split("\n")
    for Index in range(len(Lines) - 1):
        if Lines[Index] in Wanted and Lines[Index + 1] and Lines[Index + 1] != Lines[Index]:
            Name = QualifiedName(Lines[Index + 1])
            if Name:
                Result[Lines[Index]] = Name
    return Result


def DebugSymbols(Image, Loaded, Undname=None):
    """The COFF symbols of the loaded sections, each sized up to the next one (or its section's end). The
    linker's names of string literals are left out: a debugger then shows the text, not the name."""
    ByIndex = {S.Index: S for S in Loaded}
    Named = [Sym for Sym in Image.Symbols() if Sym.SectionNumber in ByIndex and not Sym.Name.startswith(".")
             and Sym.StorageClass in (2, 3, 6)]
    Wanted = [Sym for Sym in Named if not Sym.Name.startswith("??_C@")]
    Starts = {}
    for Sym in Named:
        Starts.setdefault(Sym.SectionNumber, set()).add(Sym.Value)
    Readable = Demangled([Sym.Name for Sym in Wanted], Undname)
    Result = []
    for Sym in Wanted:
        Section = ByIndex[Sym.SectionNumber]
        Later = [V for V in Starts[Sym.SectionNumber] if V > Sym.Value]
        End = min(Later) if Later else Section.VirtualSize
        Address = Image.ImageBase + Section.Rva + Sym.Value
        Kind = STT_FUNC if Sym.IsFunction() or Section.Characteristics & CODE else STT_OBJECT
        Result.append(ElfSymbol(Readable.get(Sym.Name) or Undecorated(Sym.Name), Address, End - Sym.Value, Kind, Sym.StorageClass == STORAGE_EXTERNAL,
                                Section.Name))
    return Result


def DebugFile(Image, Loaded, Debug, Delta, Bodies, Objdump, LinkedPath, Undname=None):
    """The debug file's sections and symbols, at the shipped image's addresses."""
    Sections = [ElfSection(S.Name, Bodies[S.Index], Image.ImageBase + S.Rva - Delta, ElfFlags(S), 8) for S in Loaded]
    Live = Image.ImageBase + min(S.Rva for S in Loaded)
    Dwarf = RebaseDwarf({S.Name: Image.Contents(S) for S in Debug if S.Name != ".debug_frame"}, Delta, Live)
    Symbols = DebugSymbols(Image, Loaded, Undname)
    if Objdump:
        from CallFrames import CallFrames
        Frames, BodyEsp, EspAt = CallFrames(Image, Loaded, Symbols, Objdump, LinkedPath, Delta)
        if ".debug_info" in Dwarf:
            Dwarf = FrameBasesFromCfa(Dwarf, BodyEsp, EspAt)
        Dwarf[".debug_frame"] = Frames
    Sections += [ElfSection(Name, Data, 0, 0, 4 if Name == ".debug_frame" else 1) for Name, Data in Dwarf.items()]
    for Sym in Symbols:
        Sym.Value -= Delta
    return Sections, Symbols


def ShiftedMap(Text, Pattern, Delta, Start, End):
    """A link map with each address of the loaded sections (the first group of Pattern) Delta lower."""
    def Moved(Match):
        Value = int(Match.group(2), 16)
        if Start <= Value < End:
            Value -= Delta
        return Match.group(1) + format(Value, "0%dX" % len(Match.group(2)) if Match.group(2).isupper()
                                      else "0%dx" % len(Match.group(2))) + Match.group(3)
    return re.sub(Pattern, Moved, Text, flags=re.M)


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
    Parser = argparse.ArgumentParser(prog="ImageSplit.py", description="The shipped PE32 and the debug file "
                                     "from the one link; the link's maps written again with the shipped addresses.")
    Parser.add_argument("--objdump", help="llvm-objdump, to make the call-frame information")
    Parser.add_argument("--undname", help="llvm-undname, to name C++ symbols as the source does")
    Parser.add_argument("--map", nargs=2, metavar=("LINKED", "SHIPPED"), help="the link's /map")
    Parser.add_argument("--lldmap", nargs=2, metavar=("LINKED", "SHIPPED"), help="the link's /lldmap")
    Parser.add_argument("linked")
    Parser.add_argument("shipped")
    Parser.add_argument("debug")
    Options = Parser.parse_args(Arguments)
    Objdump, Linked, Shipped, Debug = Options.objdump, Options.linked, Options.shipped, Options.debug
    Maps = [(Kind, *Pair) for Kind, Pair in (("--map", Options.map), ("--lldmap", Options.lldmap)) if Pair]
    try:
        Image = LinkedImage(Linked)
        Loaded, DebugSections = SplitSections(Image)
        if not DebugSections:
            raise ImageError("the link holds no debug sections (was it linked with /debug:dwarf?)")
        Delta = Shift(Image, Loaded)
        ShippedBytes, Bodies = ShippedImage(Image, Loaded, DebugSections, Delta)
        Sections, Symbols = DebugFile(Image, Loaded, DebugSections, Delta, Bodies, Objdump, Linked, Options.undname)
    except (ImageError, DwarfError, struct.error, IndexError, ValueError) as Error:
        print(f"ImageSplit: {Linked}: {Error}", file=sys.stderr)
        return 1

    def WriteShipped(Path):
        with open(Path, "wb") as File:
            File.write(ShippedBytes)

    WriteReplacing(Shipped, WriteShipped)
    Start = Image.ImageBase + min(S.Rva for S in Loaded)
    End = Image.ImageBase + max(S.Rva + max(S.VirtualSize, S.RawSize) for S in Loaded)
    for Kind, LinkedMap, ShippedMap in Maps:
        with open(LinkedMap, encoding="latin-1") as File:
            Text = File.read()
        # /lldmap: each line starts with its address; /map: the Rva+Base column of 16 digits.
        Pattern = r"^()([0-9a-fA-F]{8})(\s)" if Kind == "--lldmap" else r"(\s)([0-9a-fA-F]{16})(\s)"
        Moved = ShiftedMap(Text, Pattern, Delta, Start, End)
        RelocationRva, RelocationSize = Image.Directory(DIRECTORY_BASE_RELOCATION)
        Holder = Image.SectionHolding(RelocationRva, RelocationSize) if RelocationSize else None
        if Kind == "--lldmap" and Holder is not None:
            # The base relocations were made anew: the map's line of their output section takes their size.
            Moved = re.sub(r"^([0-9a-fA-F]{8} )[0-9a-fA-F]{8}(\s+\d+ \.reloc)$",
                           lambda M: M.group(1) + "%08x" % len(Bodies[Holder.Index]) + M.group(2), Moved, flags=re.M)

        def WriteMap(Path, Moved=Moved):
            with open(Path, "w", encoding="latin-1") as File:
                File.write(Moved)

        WriteReplacing(ShippedMap, WriteMap)
    WriteReplacing(Debug, lambda Path: WriteElf(Path, Image.ImageBase + Image.EntryPoint - Delta, Sections, Symbols))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
