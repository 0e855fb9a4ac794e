#!/usr/bin/env python3
"""LinkOrder: the order file (/order:@FILE) of the image's link, made from its COFF objects.

The assembler opens every object with an empty .text section aligned to 4 bytes. The module's functions
live in COMDAT sections of their own (-ffunction-sections), aligned to 1 byte where they are built for the
smallest code, so the empty section at each object's start would pad the code up to its next multiple of
4. The order file names every function's COMDAT in the order that the objects and their sections already
give; lld-link places the named sections first, in that order, and the unnamed empty ones behind them,
where they cost nothing. Nothing else moves.

Usage: LinkOrder.py OUTPUT OBJECT...  (the objects in the order of the link line)
"""
import os
import struct
import sys
import tempfile

IMAGE_SCN_CNT_CODE = 0x00000020
IMAGE_SCN_LNK_COMDAT = 0x00001000
IMAGE_COMDAT_SELECT_ASSOCIATIVE = 5
IMAGE_SYM_CLASS_STATIC = 3
SYMBOL_SIZE = 18


class ObjectError(Exception):
    pass


def SymbolName(Data, Record, StringTable):
    if Record[:4] == b"\0\0\0\0":
        Offset = struct.unpack_from("<I", Record, 4)[0]
        End = Data.index(b"\0", StringTable + Offset)
        return Data[StringTable + Offset:End].decode("latin-1")
    return Record[:8].rstrip(b"\0").decode("latin-1")


def ComdatSymbols(Path):
    """The symbol that names each COMDAT code section of the object (its COMDAT key), in section order. Sections
    that follow another one (associative COMDATs) have no name of their own and go with it."""
    with open(Path, "rb") as File:
        Data = File.read()
    if len(Data) < 20:
        raise ObjectError("too short for a COFF header")
    Machine, SectionCount, _, SymbolTable, SymbolCount, OptionalSize, _ = struct.unpack_from("<HHIIIHH", Data, 0)
    if Machine != 0x014C:
        raise ObjectError(f"machine 0x{Machine:04X} is not IA32")
    SectionTable = 20 + OptionalSize
    StringTable = SymbolTable + SYMBOL_SIZE * SymbolCount
    if SectionTable + 40 * SectionCount > len(Data) or StringTable + 4 > len(Data):
        raise ObjectError("a section or symbol table runs past the end of the file")
    Code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_LNK_COMDAT
    Comdat = {Index + 1 for Index in range(SectionCount)
              if struct.unpack_from("<I", Data, SectionTable + 40 * Index + 36)[0] & Code == Code}
    Associative = set()
    Keys = {}
    Index = 0
    while Index < SymbolCount:
        Record = Data[SymbolTable + SYMBOL_SIZE * Index:SymbolTable + SYMBOL_SIZE * (Index + 1)]
        _, Section, _, StorageClass, AuxCount = struct.unpack_from("<IhHBB", Record, 8)
        if Section in Comdat:
            if StorageClass == IMAGE_SYM_CLASS_STATIC and AuxCount and Section not in Keys:
                # The section's own symbol; its auxiliary record says how the COMDAT is selected.
                Aux = Data[SymbolTable + SYMBOL_SIZE * (Index + 1):SymbolTable + SYMBOL_SIZE * (Index + 2)]
                if Aux[14] == IMAGE_COMDAT_SELECT_ASSOCIATIVE:
                    Associative.add(Section)
            elif Section not in Keys and Section not in Associative:
                Keys[Section] = SymbolName(Data, Record, StringTable)
        Index += 1 + AuxCount
    return [Keys[Section] for Section in sorted(Keys)]


def OrderName(Symbol):
    """The name as /order reads it: lld-link adds IA32's underscore to a C name itself."""
    if Symbol.startswith("?") or "@@" in Symbol or Symbol.startswith("@"):
        return Symbol
    return Symbol[1:] if Symbol.startswith("_") else Symbol


def main(Arguments):
    if len(Arguments) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    Output, Objects = Arguments[0], Arguments[1:]
    Lines = []
    Seen = set()
    try:
        for Path in Objects:
            for Symbol in ComdatSymbols(Path):
                Name = OrderName(Symbol)
                if Name not in Seen:  # a COMDAT that several objects hold is placed where it comes first
                    Seen.add(Name)
                    Lines.append(Name)
    except (OSError, ObjectError, struct.error, ValueError) as Error:
        print(f"LinkOrder: {Path}: {Error}", file=sys.stderr)
        return 1
    Folder = os.path.dirname(os.path.abspath(Output))
    Handle, Temporary = tempfile.mkstemp(prefix=os.path.basename(Output) + ".", suffix=".partial", dir=Folder)
    try:
        with os.fdopen(Handle, "w", encoding="latin-1") as File:
            File.write("".join(Line + "\n" for Line in Lines))
        os.replace(Temporary, Output)
    finally:
        if os.path.exists(Temporary):
            os.unlink(Temporary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
