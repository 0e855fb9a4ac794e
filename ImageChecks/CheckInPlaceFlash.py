#!/usr/bin/env python3
"""CheckInPlaceFlash.py FLASH TE SEVENZIP GUID: the flash image for a PEI Foundation that runs the module in
place holds a TE image that can run where it lies.

Read twice, by 7-Zip and by a walk of the volume written here: the module's PEIM file asks for a data
alignment of at least the image's 8-byte section alignment and the volume says at least as much; the TE
section's image base (its header's flash address + 40 - StrippedSize) and every section's flash address
(7-Zip's offset of the section in the TE image, added to where the TE image lies) are on 8-byte boundaries;
and the TE image equals Corvale.te with its base relocations applied here for that base and its ImageBase
set to it, byte for byte: nothing else changed, and nothing is left for a loader to do.
"""
import os
import struct
import subprocess
import sys
import tempfile
import uuid

from DebugFile import Checks, TeImage

SectionAlignment = 8
DataAlignments = [1, 16, 128, 512, 1024, 4096, 32768, 65536]


def Files(Flash):
    """(offset, name, type, attributes, size) of each file of the volume at the start of Flash."""
    HeaderLength = struct.unpack_from("<H", Flash, 0x30)[0]
    Length = struct.unpack_from("<Q", Flash, 0x20)[0]
    Offset = (HeaderLength + 7) & ~7
    while Offset + 24 <= Length and Flash[Offset:Offset + 24] != b"\xff" * 24:
        Name = str(uuid.UUID(bytes_le=bytes(Flash[Offset:Offset + 16]))).upper()
        Type, Attributes = Flash[Offset + 18], Flash[Offset + 19]
        Size = int.from_bytes(Flash[Offset + 20:Offset + 23], "little")
        yield Offset, Name, Type, Attributes, Size
        Offset = (Offset + Size + 7) & ~7


def TeSection(Flash, Offset, Size):
    """The flash offset and length of the TE section's contents in the file at Offset."""
    At = Offset + 24
    while At + 4 <= Offset + Size:
        Length = int.from_bytes(Flash[At:At + 3], "little")
        if Flash[At + 3] == 0x12:
            return At + 4, Length - 4
        At = (At + max(Length, 4) + 3) & ~3
    return None, 0


def Rebased(Te, Base):
    """Corvale.te as it must run at Base: every 32-bit address its relocations name moved, ImageBase set."""
    Bytes = bytearray(Te.Bytes)
    Addresses, _ = Te.Relocations()
    Delta = (Base - Te.ImageBase) & 0xFFFFFFFF
    for Rva in Addresses:
        At = Rva - Te.Stripped + 40
        struct.pack_into("<I", Bytes, At, (struct.unpack_from("<I", Bytes, At)[0] + Delta) & 0xFFFFFFFF)
    struct.pack_into("<Q", Bytes, 16, Base)
    return bytes(Bytes), len(Addresses)


def SevenZipSections(SevenZip, Path):
    """(name, offset in the TE image, virtual address) of each section that 7-Zip lists."""
    Listing = subprocess.run([SevenZip, "l", "-slt", Path], capture_output=True, text=True).stdout
    Sections, Entry = [], {}
    for Line in Listing.split("----------", 1)[-1].splitlines() + [""]:
        if " = " in Line:
            Key, Value = Line.split(" = ", 1)
            Entry[Key] = Value
        elif Entry:
            Sections.append((Entry.get("Path"), int(Entry.get("Offset", "0")), int(Entry.get("Virtual Address", "0"), 16)))
            Entry = {}
    return Sections


def main(FlashPath, TePath, SevenZip, Guid):
    C = Checks()
    Flash = open(FlashPath, "rb").read()
    FlashBase = (1 << 32) - len(Flash)
    Te = TeImage(TePath)

    Module = next((F for F in Files(Flash) if F[1] == Guid.upper()), None)
    C.Check("the volume holds the module's PEIM file", "yes", "yes" if Module and Module[2] == 6 else "no")
    if not Module:
        C.Finish()
    Offset, _, _, Attributes, Size = Module
    Alignment = DataAlignments[(Attributes >> 3) & 7] if not Attributes & 2 else 0x20000 << ((Attributes >> 3) & 7)
    C.Check("its data alignment holds the sections' alignment", "yes", "yes" if Alignment >= SectionAlignment else "no")
    C.Check("its data lies on that alignment", 0, (Offset + 24) % Alignment)
    VolumeAlignment = 1 << ((struct.unpack_from("<I", Flash, 0x2C)[0] >> 16) & 0x1F)
    C.Check("the volume's alignment holds the file's", "yes", "yes" if VolumeAlignment >= Alignment else "no")
    C.Check("the flash's base keeps the volume's alignment", 0, FlashBase % VolumeAlignment)
    TeAt, TeLength = TeSection(Flash, Offset, Size)
    if TeAt is None:
        C.Check("the PEIM file has a TE section", "yes", "no")
        C.Finish()
    InFlash = Flash[TeAt:TeAt + TeLength]
    Header = FlashBase + TeAt
    Base = Header + 40 - Te.Stripped
    print(f"     the TE image's header at 0x{Header:08X}, its image base 0x{Base:08X}")
    C.Check("the image base keeps the sections' alignment", 0, Base % SectionAlignment)
    C.Check("ImageBase in the TE header", f"0x{Base:08X}", f"0x{struct.unpack_from('<Q', InFlash, 16)[0]:08X}")
    Expected, Count = Rebased(Te, Base)
    C.Check(f"the TE image is Corvale.te with its {Count} relocations applied for 0x{Base:08X}", "yes",
            "yes" if InFlash == Expected else "no")

    with tempfile.TemporaryDirectory() as Folder:
        Listed = subprocess.run([SevenZip, "x", "-y", f"-o{Folder}", FlashPath], capture_output=True, text=True)
        Extracted = [os.path.join(Root, Name) for Root, _, Names in os.walk(Folder) for Name in Names
                     if Name.endswith(".te")]
        C.Check("7-Zip extracts one TE image from the flash", 1, len(Extracted) if Listed.returncode == 0 else 0)
        if len(Extracted) != 1:
            C.Finish()
        C.Check("7-Zip's TE image is the one read here", "yes", "yes" if open(Extracted[0], "rb").read() == InFlash else "no")
        Sections = SevenZipSections(SevenZip, Extracted[0])
        C.Check("7-Zip lists the TE image's sections", len(Te.Sections), len(Sections))
        for Name, InTe, VirtualAddress in Sections:
            C.Check(f"{Name} lies where it runs, on an 8-byte boundary of flash",
                    f"0x{Base + VirtualAddress:08X}, 0", f"0x{Header + InTe:08X}, {(Header + InTe) % SectionAlignment}")
    C.Finish()


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print("usage: CheckInPlaceFlash.py FLASH TE SEVEN_ZIP FILE_GUID", file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
