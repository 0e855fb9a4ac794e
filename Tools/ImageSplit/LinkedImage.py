"""The PE32 image as the linker wrote it with its DWARF: headers, sections (long names read from the COFF
string table), data directories and the COFF symbol table. Anything this reader cannot use is refused
with a message that says what is wrong."""

import struct

DISCARDABLE = 0x02000000
CODE = 0x00000020
INITIALIZED_DATA = 0x00000040
EXECUTE = 0x20000000
WRITE = 0x80000000
DIRECTORY_BASE_RELOCATION = 5
DIRECTORY_DEBUG = 6
SYMBOL_SIZE = 18


class ImageError(Exception):
    pass


class Section:
    def __init__(self, Index, Name, HeaderOffset, VirtualSize, Rva, RawSize, FileOffset, Characteristics):
        self.Index = Index  # 1-based, as COFF symbols number sections
        self.Name = Name
        self.HeaderOffset = HeaderOffset
        self.VirtualSize = VirtualSize
        self.Rva = Rva
        self.RawSize = RawSize
        self.FileOffset = FileOffset
        self.Characteristics = Characteristics

    def Holds(self, Rva, Size=1):
        return self.Rva <= Rva and Rva + Size <= self.Rva + max(self.VirtualSize, self.RawSize)


class Symbol:
    def __init__(self, Name, Value, SectionNumber, Type, StorageClass):
        self.Name = Name
        self.Value = Value
        self.SectionNumber = SectionNumber
        self.Type = Type
        self.StorageClass = StorageClass

    def IsFunction(self):
        return (self.Type >> 4) == 2


class LinkedImage:
    def __init__(self, Path):
        with open(Path, "rb") as File:
            self.Bytes = File.read()
        Data = self.Bytes
        if len(Data) < 0x40 or Data[:2] != b"MZ":
            raise ImageError("not a PE32 image: no MZ signature")
        self.PeOffset = self.U32(0x3C)
        if self.PeOffset + 24 > len(Data) or Data[self.PeOffset:self.PeOffset + 4] != b"PE\0\0":
            raise ImageError("not a PE32 image: no PE signature")
        Coff = self.PeOffset + 4
        self.Machine, Count, _, self.SymbolTable, self.SymbolCount, OptionalSize, _ = struct.unpack_from(
            "<HHIIIHH", Data, Coff)
        self.OptionalOffset = Coff + 20
        self.OptionalSize = OptionalSize
        if self.Machine != 0x014C or self.OptionalSize < 96 or self.U16(self.OptionalOffset) != 0x010B:
            raise ImageError("not an IA32 PE32 image")
        self.ImageBase = self.U32(self.OptionalOffset + 28)
        self.SectionAlignment = self.U32(self.OptionalOffset + 32)
        self.FileAlignment = self.U32(self.OptionalOffset + 36)
        self.EntryPoint = self.U32(self.OptionalOffset + 16)
        self.DirectoryCount = self.U32(self.OptionalOffset + 92)
        if 96 + 8 * self.DirectoryCount > self.OptionalSize:
            raise ImageError("malformed optional header: its data directories do not fit in it")
        self.SectionTableOffset = self.OptionalOffset + OptionalSize
        if self.SectionTableOffset + 40 * Count > len(Data):
            raise ImageError("truncated file: the section table runs past the end of the file")
        self.Strings = b""
        if self.SymbolTable:
            StringsAt = self.SymbolTable + SYMBOL_SIZE * self.SymbolCount
            if StringsAt + 4 > len(Data):
                raise ImageError("truncated file: the COFF symbol table runs past the end of the file")
            self.Strings = Data[StringsAt:StringsAt + self.U32(StringsAt)]
        self.Sections = []
        for Index in range(Count):
            Header = self.SectionTableOffset + 40 * Index
            Name = self.ShortOrLongName(Data[Header:Header + 8])
            VirtualSize, Rva, RawSize, FileOffset = struct.unpack_from("<IIII", Data, Header + 8)
            Characteristics = self.U32(Header + 36)
            if RawSize and FileOffset + RawSize > len(Data):
                raise ImageError(f"section {Name} lies outside the file")
            self.Sections.append(Section(Index + 1, Name, Header, VirtualSize, Rva, RawSize, FileOffset,
                                         Characteristics))

    def U16(self, Offset):
        return struct.unpack_from("<H", self.Bytes, Offset)[0]

    def U32(self, Offset):
        return struct.unpack_from("<I", self.Bytes, Offset)[0]

    def StringAt(self, Offset):
        if Offset >= len(self.Strings):
            raise ImageError(f"a name lies at {Offset} of a {len(self.Strings)}-byte string table")
        End = self.Strings.find(b"\0", Offset)
        return self.Strings[Offset:End if End >= 0 else len(self.Strings)].decode("latin-1")

    def ShortOrLongName(self, Field):
        Name = Field.rstrip(b"\0").decode("latin-1")
        if Name.startswith("/") and Name[1:].isdigit():
            return self.StringAt(int(Name[1:]))
        return Name

    def Directory(self, Index):
        if Index >= self.DirectoryCount:
            return 0, 0
        return struct.unpack_from("<II", self.Bytes, self.OptionalOffset + 96 + 8 * Index)

    def Contents(self, Section):
        """The bytes that the section holds in memory (the file alignment padding left out)."""
        Size = Section.VirtualSize if Section.VirtualSize else Section.RawSize
        return self.Bytes[Section.FileOffset:Section.FileOffset + min(Size, Section.RawSize)]

    def SectionHolding(self, Rva, Size=1):
        for Candidate in self.Sections:
            if Candidate.Holds(Rva, Size):
                return Candidate
        return None

    def Symbols(self):
        """The COFF symbols with a section, auxiliary records skipped."""
        Result = []
        Index = 0
        while Index < self.SymbolCount:
            At = self.SymbolTable + SYMBOL_SIZE * Index
            Raw, Value, SectionNumber, Type, StorageClass, AuxCount = struct.unpack_from("<8sIhHBB", self.Bytes, At)
            if Raw[:4] == b"\0\0\0\0":
                Name = self.StringAt(struct.unpack_from("<I", Raw, 4)[0])
            else:
                Name = Raw.rstrip(b"\0").decode("latin-1")
            if SectionNumber > 0:
                Result.append(Symbol(Name, Value, SectionNumber, Type, StorageClass))
            Index += 1 + AuxCount
        return Result
