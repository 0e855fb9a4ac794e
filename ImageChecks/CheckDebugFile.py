#!/usr/bin/env python3
"""CheckDebugFile.py TE DEBUG READOBJ DWARFDUMP: the debug file describes exactly the TE image that ships.

The debug file is the PE32 of the link with DWARF, as the linker wrote it. Its headers hold the debug
sections' headers too, so every loaded section lies one uniform offset above where the TE image has it
(ImageBase + RVA, read from the TE's own section table). Each section of the TE image must be there under
its name, at that offset, with the same bytes once the TE's base relocations are moved by the offset (the
absolute addresses in the code and data are the only bytes that differ); the debug file's own relocations
are the TE's, moved likewise (its .reloc follows the debug record, so only what it says is compared). Its .data may go on past the TE's only with the linker's record of the debug
information. It has no other loaded section, holds .debug_info, .debug_line and .debug_frame, and every
function has call-frame information from the compiler. The TE image ends with its last section's bytes.
The file beside the debug file, DEBUG.offset, which the build wrote for the gdb session and the fault
report, holds that offset.
"""
import os
import re
import struct
import sys

from DebugFile import Checks, DebugFile, Offset, Run, TeImage


def Relocated(Data, Start, Relocations, Delta):
    """Data (a section at RVA Start) with every 32-bit address that a relocation names moved by Delta."""
    Bytes = bytearray(Data)
    for Rva in Relocations:
        At = Rva - Start
        if 0 <= At and At + 4 <= len(Bytes):
            struct.pack_into("<I", Bytes, At, (struct.unpack_from("<I", Bytes, At)[0] + Delta) & 0xFFFFFFFF)
    return bytes(Bytes)


def main(TePath, DebugPath, Readobj, Dwarfdump):
    C = Checks()
    Te = TeImage(TePath)
    try:
        Debug = DebugFile(Readobj, DebugPath)
    except Exception as Error:  # llvm-readobj refused the file
        C.Check("the debug file is a PE32 that llvm-readobj reads", "yes", f"no ({Error})")
        C.Finish()
    C.Check("debug file format", "COFF-i386", Debug.Format)
    Delta = Offset(Te, Debug)
    if Delta is None:
        C.Check(".text in the TE image and in the debug file", "yes", "no")
        C.Finish()
    print(f"     (the debug file's loaded sections lie 0x{Delta:X} above the TE image's)")
    try:
        Said = open(DebugPath + ".offset").read()
    except OSError as Error:
        Said = f"no file ({Error.strerror})"
    C.Check(f"the offset beside the debug file ({os.path.basename(DebugPath)}.offset)", f"0x{Delta:x}\n", Said)
    Relocations, Others = Te.Relocations()
    C.Check("base relocations of the TE image other than 32-bit addresses", [], Others)
    for Name, Rva, Size, Data in Te.Sections:
        if Name not in Debug.Sections:
            C.Check(f"{Name}: in the debug file", "yes", "no")
            continue
        Address, VirtualSize = Debug.Sections[Name][:2]
        if Name == ".reloc":
            continue  # behind the debug record, and its bytes name pages: compared as the addresses below
        C.Check(f"{Name}: address in the debug file (ImageBase + RVA + 0x{Delta:X})", Te.ImageBase + Rva + Delta,
                Address)
        Tail = VirtualSize - Size
        Records = [A + S for A, S in Debug.DebugRecords] + [sum(Debug.DebugDirectory)]
        Ends = Address + VirtualSize
        if Tail:
            Starts = min([A for A, _ in Debug.DebugRecords] + [Debug.DebugDirectory[0]])
            C.Check(f"{Name}: bytes past the TE image's only the linker's debug record", "yes",
                    "yes" if Starts >= Address + Size and max(Records) <= Ends else "no")
        Same = Debug.Read(Name, Size) == Relocated(Data, Rva, Relocations, Delta)
        C.Check(f"{Name}: the debug file holds the TE image's bytes (addresses moved by 0x{Delta:X})", "yes",
                "yes" if Same else "no")
    Moved = sorted(R + Delta for R in Relocations)
    C.Check("the debug file's base relocations: the TE image's, moved", f"those {len(Moved)}",
            f"those {len(Moved)}" if Moved == sorted(Debug.Relocations) else f"{len(Debug.Relocations)} others")
    TeNames = {S[0] for S in Te.Sections}
    Loaded = [N for N in Debug.Sections if not N.startswith(".debug_")]
    C.Check("loaded sections of the debug file that the TE image does not have", [],
            [N for N in Loaded if N not in TeNames])
    for Name in (".debug_info", ".debug_line", ".debug_frame"):
        C.Check(f"{Name} in the debug file", "yes", "yes" if Name in Debug.Sections else "no")
    # Every function of the code (the DWARF's subprograms that the link kept) inside one of the FDEs.
    Frames = [(int(A, 16), int(B, 16)) for A, B in
              re.findall(r"FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)", Run([Dwarfdump, "--debug-frame", DebugPath]))]
    C.Check("call-frame entries (FDEs) in the debug file", "yes", "yes" if Frames else "no")
    TextStart, TextSize = Debug.Sections[".text"][:2]
    Functions = set()
    for Block in Run([Dwarfdump, "--debug-info", DebugPath]).split("\n\n"):
        if "DW_TAG_subprogram" in Block:
            Low = re.search(r"DW_AT_low_pc\s+\(0x([0-9a-f]+)\)", Block)
            Name = re.search(r"DW_AT_(?:linkage_)?name\s+\(\"([^\"]+)\"\)", Block)
            if Low and TextStart <= int(Low[1], 16) < TextStart + TextSize:
                Functions.add((int(Low[1], 16), Name[1] if Name else f"0x{int(Low[1], 16):X}"))
    C.Check("functions in the debug file's DWARF", "yes", "yes" if Functions else "no")
    C.Check("functions without call-frame information", [],
            sorted(N for A, N in Functions if not any(S <= A < E for S, E in Frames)))
    C.Check("TE image size (it ends with its last section)", Te.End, len(Te.Bytes))
    C.Finish()


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
