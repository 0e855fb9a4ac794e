"""A small ELF32 (i386, little-endian) writer for the debug file: sections at the addresses where the
linked image has them, non-allocated debug sections, and a symbol table. No program headers: the file is
read by debuggers and symbolizers, never loaded."""

import struct

SHT_PROGBITS = 1
SHT_SYMTAB = 2
SHT_STRTAB = 3
SHF_WRITE = 1
SHF_ALLOC = 2
SHF_EXECINSTR = 4
STT_OBJECT = 1
STT_FUNC = 2
STB_LOCAL = 0
STB_GLOBAL = 1
EM_386 = 3
ET_EXEC = 2


class ElfSection:
    def __init__(self, Name, Data, Address=0, Flags=0, Alignment=1):
        self.Name = Name
        self.Data = bytes(Data)
        self.Address = Address
        self.Flags = Flags
        self.Alignment = Alignment


class ElfSymbol:
    def __init__(self, Name, Value, Size, Kind, Global, SectionName):
        self.Name = Name
        self.Value = Value
        self.Size = Size
        self.Kind = Kind
        self.Global = Global
        self.SectionName = SectionName


class StringTable:
    def __init__(self):
        self.Data = bytearray(b"\0")
        self.Offsets = {"": 0}

    def Add(self, Text):
        if Text not in self.Offsets:
            self.Offsets[Text] = len(self.Data)
            self.Data += Text.encode("latin-1") + b"\0"
        return self.Offsets[Text]


def WriteElf(Path, Entry, Sections, Symbols):
    Names = StringTable()
    SymbolNames = StringTable()
    Index = {Section.Name: Number + 1 for Number, Section in enumerate(Sections)}
    # ELF wants the local symbols first; the symbol table's info field is the index of the first global.
    Ordered = sorted(Symbols, key=lambda S: (S.Global, S.Value, S.Name))
    SymbolTable = bytearray(16)
    FirstGlobal = None
    for Number, Sym in enumerate(Ordered, 1):
        if Sym.Global and FirstGlobal is None:
            FirstGlobal = Number
        Info = ((STB_GLOBAL if Sym.Global else STB_LOCAL) << 4) | Sym.Kind
        SymbolTable += struct.pack("<IIIBBH", SymbolNames.Add(Sym.Name), Sym.Value, Sym.Size, Info, 0,
                                   Index[Sym.SectionName])
    if FirstGlobal is None:
        FirstGlobal = len(Ordered) + 1

    Header = 52
    Body = bytearray()
    Placed = []  # (name offset, type, flags, address, offset, size, link, info, alignment, entry size)
    for Section in Sections:
        Offset = Header + len(Body)
        Padding = (-Offset) % max(Section.Alignment, 1)
        Body += b"\0" * Padding
        Placed.append((Names.Add(Section.Name), SHT_PROGBITS, Section.Flags, Section.Address,
                       Header + len(Body), len(Section.Data), 0, 0, Section.Alignment, 0))
        Body += Section.Data
    SymtabIndex = len(Sections) + 1
    for Name, Kind, Data, Link, Info, EntrySize, Align in (
            (".symtab", SHT_SYMTAB, SymbolTable, SymtabIndex + 1, FirstGlobal, 16, 4),
            (".strtab", SHT_STRTAB, SymbolNames.Data, 0, 0, 0, 1)):
        Body += b"\0" * ((-(Header + len(Body))) % Align)
        Placed.append((Names.Add(Name), Kind, 0, 0, Header + len(Body), len(Data), Link, Info, Align, EntrySize))
        Body += Data
    ShstrtabName = Names.Add(".shstrtab")
    Placed.append((ShstrtabName, SHT_STRTAB, 0, 0, Header + len(Body), 0, 0, 0, 1, 0))
    ShstrtabOffset = Header + len(Body)
    Body += Names.Data
    Placed[-1] = (ShstrtabName, SHT_STRTAB, 0, 0, ShstrtabOffset, len(Names.Data), 0, 0, 1, 0)
    Body += b"\0" * ((-(Header + len(Body))) % 4)
    SectionHeaders = Header + len(Body)
    Count = len(Placed) + 1

    Out = bytearray(b"\x7fELF" + bytes([1, 1, 1, 0]) + b"\0" * 8)
    Out += struct.pack("<HHIIIIIHHHHHH", ET_EXEC, EM_386, 1, Entry, 0, SectionHeaders, 0, Header, 0, 0, 40,
                       Count, Count - 1)
    Out += Body
    Out += b"\0" * 40
    for Entry40 in Placed:
        Out += struct.pack("<IIIIIIIIII", *Entry40)
    with open(Path, "wb") as File:
        File.write(Out)
