#!/usr/bin/env python3
"""Size and stack report of the IA32 image.

Size: the bytes of each library of the image (Ppi/Corvale, Library/<Name>, Platform/Ia32) in each section,
from the linker's maps, beside the image's sections and total size; the report checks that its sums match
the image and fails when they do not.

Stack: the worst-case stack depth of DebugPrint and DebugAssert, from the compiler's per-function stack
usage (.su files) and the call graph of the linked code (llvm-objdump -d), with the deepest path.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

STACK_TARGET = 1024
RETURN_ADDRESS = 4


def Run(Arguments):
    return subprocess.run(Arguments, check=True, capture_output=True, text=True).stdout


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


def LibraryOf(ObjectPath):
    """Ppi/Corvale, Library/<Name> or Platform/Ia32: the folder of the object's source in the repository."""
    Path = ObjectPath.replace("\\", "/")
    Marker = "CorvaleObjects.dir/"
    if Marker in Path:
        Path = Path.split(Marker, 1)[1]
    Parts = Path.split("/")
    return "/".join(Parts[:2]) if len(Parts) > 2 else Path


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
        print(f"; Corvale.te: {TheImage.TeSize} bytes (a 40-byte TE header in place of the first {Stripped})")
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


# ---------------------------------------------------------------------------------------------------------
# Stack report


class Function:
    def __init__(self, Address, Size, Names, Library):
        self.Address, self.Size, self.Names, self.Library = Address, Size, Names, Library
        self.Frame = None  # bytes from the compiler's stack usage
        self.Dynamic = False
        self.Calls = []  # (depth below entry at the call, callee address or None, instruction text)
        self.Unknown = False  # a call site whose stack depth the scan could not follow
        self.PopsOnReturn = 0

    @property
    def Name(self):
        Name = self.Names[0] if self.Names else f"0x{self.Address:X}"
        Match = re.search(r"(?:__cdecl|__stdcall|__fastcall|__vectorcall) ([^(]+)\(", Name)
        return Match.group(1) if Match else Name


def ReadStackUsage(ObjectsDirectory):
    Usage = {}
    for Path in glob.glob(os.path.join(ObjectsDirectory, "**", "*.su"), recursive=True):
        for Line in open(Path):
            Fields = Line.rstrip("\n").split("\t")
            if len(Fields) >= 3:
                Usage[Fields[0].rsplit(":", 1)[-1]] = (int(Fields[1]), Fields[2])
    return Usage


def Disassemble(Objdump, Efi):
    Instructions = []
    for Line in Run([Objdump, "-d", "--no-show-raw-insn", Efi]).splitlines():
        Match = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*([^#]*)", Line)
        if Match:
            Instructions.append((int(Match.group(1), 16), Match.group(2), Match.group(3).strip()))
    return Instructions


def Target(Operands):
    Match = re.match(r"0x([0-9a-f]+)", Operands)
    return int(Match.group(1), 16) if Match else None


def JumpTableTargets(Function, TheImage, Operands, Bound):
    """The destinations of a switch's jump table, jmpl *TABLE(,%reg,4): Bound entries when the code
    compared the index first, otherwise the entries that point into the function."""
    Match = re.match(r"\*((?:0x)?[0-9a-f]+)\(,%(\w+),4\)$", Operands)
    if not Match:
        return None
    Table = int(Match.group(1), 0)
    Count = Bound.get(Match.group(2), 1024)
    Targets = []
    for Index in range(Count):
        Entry = TheImage.Read32(Table + 4 * Index)
        if Entry is None:
            break
        Rva = Entry - TheImage.ImageBase
        if not Function.Address <= Rva < Function.Address + Function.Size:
            break
        Targets.append(Rva)
    return Targets


def ScanFunction(Function, Instructions, TheImage, CalleePops):
    """Follows the stack pointer through the function's code: bytes below its entry stack pointer (the
    return address not counted) at every call, across pushes, pops and stack adjustments, carried along
    branches and jump tables to their targets."""
    Depth = 0
    Known = {}
    FramePointer = None
    Bound = {}  # register -> entries, from "cmpl $N, %reg" before a jump table
    for Address, Mnemonic, Operands in Instructions:
        if Depth is None:
            Depth = Known.get(Address)
            if Depth is None and Mnemonic not in ("int3", "nop", "nopl", "nopw", "xchgw"):
                Function.Unknown = True  # code reached in a way the scan cannot see: assume the frame
                Depth = Function.Frame or 0
        elif Address in Known and Known[Address] != Depth:
            Function.Unknown = True
        if Depth is None:
            continue
        Compare = re.match(r"\$((?:0x)?[0-9a-f]+), %(\w+)$", Operands)
        if Mnemonic == "cmpl" and Compare:
            Bound[Compare.group(2)] = int(Compare.group(1), 0) + 1
        Immediate = re.match(r"\$(-?(?:0x)?[0-9a-f]+), %esp$", Operands)
        Value = int(Immediate.group(1), 0) if Immediate else None
        if Mnemonic in ("pushl", "pushal", "pushfl"):
            Depth += 32 if Mnemonic == "pushal" else 4
        elif Mnemonic in ("popl", "popal", "popfl"):
            Depth -= 32 if Mnemonic == "popal" else 4
        elif Mnemonic == "subl" and Value is not None:
            Depth += Value
        elif Mnemonic == "addl" and Value is not None:
            Depth -= Value
        elif Mnemonic == "movl" and Operands == "%esp, %ebp":
            FramePointer = Depth
        elif Mnemonic == "movl" and Operands == "%ebp, %esp" and FramePointer is not None:
            Depth = FramePointer
        elif Mnemonic == "leal" and Operands.endswith(", %esp"):
            Lea = re.match(r"(-?(?:0x)?[0-9a-f]*)\(%(esp|ebp)\), %esp", Operands)
            if Lea and (Lea.group(2) == "esp" or FramePointer is not None):
                Base = Depth if Lea.group(2) == "esp" else FramePointer
                Depth = Base - int(Lea.group(1) or "0", 0)
            else:
                Function.Unknown = True
        elif Operands.endswith("%esp") and Mnemonic not in ("cmpl", "testl", "movl") and "(%esp)" not in Operands:
            Function.Unknown = True  # some other change of the stack pointer
        if Mnemonic == "calll":
            Callee = Target(Operands)
            Function.Calls.append((Depth, Callee, f"{Mnemonic} {Operands}"))
            Depth -= CalleePops.get(Callee, 0)  # a callee that ends with "ret N" removes its arguments itself
        elif Mnemonic.startswith("j"):
            Destination = Target(Operands)
            Inside = Destination is not None and Function.Address <= Destination < Function.Address + Function.Size
            if Destination is not None and not Inside:
                Function.Calls.append((Depth - RETURN_ADDRESS, Destination, f"tail {Mnemonic} {Operands}"))
            elif Destination is None and Mnemonic in ("jmpl", "jmp"):
                Targets = JumpTableTargets(Function, TheImage, Operands, Bound)
                if Targets:
                    for Table in Targets:
                        Known.setdefault(Table, Depth)
                else:
                    Function.Calls.append((Depth - RETURN_ADDRESS, None, f"tail {Mnemonic} {Operands}"))
            elif Inside:
                Known.setdefault(Destination, Depth)
            if Mnemonic in ("jmp", "jmpl"):
                Depth = None
        elif Mnemonic in ("retl", "ud2", "hlt"):
            if Mnemonic == "retl" and Operands.startswith("$"):
                Function.PopsOnReturn = int(Operands[1:], 0)
            Depth = None


def BuildCallGraph(Maps, Instructions, Usage, TheImage):
    Text = [C for C in Maps.Chunks if C[2] == ".text"]
    Functions = {}
    for Address, Size, _, Object in Text:
        Functions[Address] = Function(Address, Size, Maps.Names.get(Address, []), LibraryOf(Object))
    Mangled = {}
    for Address, Name, _ in Maps.Symbols:
        Mangled.setdefault(Address, []).append(Name)
    for Address, TheFunction in Functions.items():
        for Name in Mangled.get(Address, []):
            for Candidate in (Name, Name[1:] if Name.startswith("_") else Name):
                if Candidate in Usage:
                    TheFunction.Frame, Qualifier = Usage[Candidate]
                    TheFunction.Dynamic = Qualifier != "static"
                    if not TheFunction.Names:
                        TheFunction.Names = [Candidate]
    Bodies = {A: [I for I in Instructions if A <= I[0] < A + F.Size] for A, F in Functions.items()}
    for Address, TheFunction in Functions.items():
        ScanFunction(TheFunction, Bodies[Address], TheImage, {})
    # Once it is known which functions remove their own arguments, the scan runs again with that.
    CalleePops = {A: F.PopsOnReturn for A, F in Functions.items() if F.PopsOnReturn}
    if CalleePops:
        for Address, TheFunction in Functions.items():
            TheFunction.Calls, TheFunction.Unknown = [], False
            ScanFunction(TheFunction, Bodies[Address], TheImage, CalleePops)
    return Functions


ENGINE_ENTRIES = ("FormatToBuffer", "FormatText", "FormatTextWithFlags")
# Checks that cannot fail when called from a given library: (caller's library, function, callee not counted).
CHECKS_THAT_HOLD = [
    ("Library/BasePrintLib", "DivU64x32Remainder", "DebugAssert",
     "the engine divides by its radix, 10 or 16, so the zero-divisor check of DivU64x32Remainder holds"),
]
SAFEGUARD = 4  # occurrences of any other function on one path, against a cycle that the rule below misses


class PathSearch:
    """Deepest paths through the call graph. The graph has cycles: DebugAssert formats its report with the
    engine, whose checks report through DebugAssert, and some directives build their text with the engine
    (a GUID, a time, a status name). The search counts each cycle as the code can run it:
    - DebugAssert at most once on a path: a report's own arguments (a file name, a line number and a text)
      pass every check of the engine, so a report never nests inside a report;
    - at most one directive that formats through the engine per message (the message, then the report):
      the formats that such a directive passes hold number directives only, never another of its kind.
    Every path counted is a path of the code; some (a check that fails inside a GUID's text, say) need
    arguments that no caller passes, which makes the figure an upper bound."""

    def __init__(self, Functions, UseChecksThatHold=True):
        self.Functions = Functions
        self.Unresolved = set()
        self.Safeguarded = set()
        self.ChecksThatHold = CHECKS_THAT_HOLD if UseChecksThatHold else []
        Entries = {A for A, F in Functions.items() if F.Name in ENGINE_ENTRIES}
        self.Reports = {A for A, F in Functions.items() if F.Name == "DebugAssert"}
        self.Directives = {A for A, F in Functions.items()
                           if F.Library == "Library/BasePrintLib" and F.Name not in ENGINE_ENTRIES
                           and any(C in Entries for _, C, _ in F.Calls)}

    def Allowed(self, Callee, Seen, Directives):
        if Callee in self.Reports:
            return Seen.get(Callee, 0) < 1
        if Callee in self.Directives:
            return Directives < 1
        if Seen.get(Callee, 0) >= SAFEGUARD:
            self.Safeguarded.add(self.Functions[Callee].Name)
            return False
        return True

    def CheckHolds(self, Caller, Function, Callee):
        return Caller is not None and any(
            Caller.Library == Library and Function.Name == Name and Callee.Name == Skipped
            for Library, Name, Skipped, _ in self.ChecksThatHold)

    def Deepest(self, Address, Want=None, Seen=None, Directives=0, Caller=None):
        """(depth from the entry's return address on, path) of the deepest path from Address; with Want,
        only paths on which Want(path) holds."""
        Seen = dict(Seen or {})
        Seen[Address] = Seen.get(Address, 0) + 1
        if Address in self.Reports:
            Directives = 0  # the report is a message of its own
        elif Address in self.Directives:
            Directives += 1
        TheFunction = self.Functions[Address]
        Frame = TheFunction.Frame or 0
        Best = None
        Own = [(TheFunction, Frame, None)]
        if Want is None or Want(Own):
            Best = (RETURN_ADDRESS + Frame, Own)
        for Depth, Callee, Text in TheFunction.Calls:
            if Callee not in self.Functions:
                self.Unresolved.add((TheFunction.Name, Text))
                continue
            if not self.Allowed(Callee, Seen, Directives):
                continue
            if self.CheckHolds(Caller, TheFunction, self.Functions[Callee]):
                continue
            Below = max(Depth, Frame) if TheFunction.Unknown else Depth
            Inner = self.Deepest(Callee, None if Want is None else (lambda Path, W=Want, Own=Own: W(Own + Path)),
                                 Seen, Directives, TheFunction)
            if Inner is None:
                continue
            Candidate = (RETURN_ADDRESS + Below + Inner[0], [(TheFunction, Frame, Below)] + Inner[1])
            if Best is None or Candidate[0] > Best[0]:
                Best = Candidate
        return Best


def PrintPath(Title, Result):
    Depth, Path = Result
    Verdict = "within" if Depth <= STACK_TARGET else "ABOVE"
    print(f"  {Title}: {Depth} bytes ({Verdict} the {STACK_TARGET}-byte target)")
    Running = 0
    for TheFunction, Frame, Below in Path:
        Running += RETURN_ADDRESS
        Arguments = (Below - Frame) if Below is not None else 0
        Flags = []
        if TheFunction.Frame is None:
            Flags.append("no stack usage recorded")
        if TheFunction.Dynamic:
            Flags.append("dynamic frame")
        if TheFunction.Unknown:
            Flags.append("stack pointer not followed everywhere")
        Note = f"  [{', '.join(Flags)}]" if Flags else ""
        Detail = f"frame {Frame}" + (f" + {Arguments} of arguments pushed for the next call" if Arguments else "")
        print(f"    {Running:>6}  {TheFunction.Name}  ({TheFunction.Library}; return address 4 + {Detail}){Note}")
        Running += Below if Below is not None else Frame
    print(f"    {Running:>6}  deepest point")
    Shares = {}
    for TheFunction, Frame, Below in Path:
        Share = Shares.setdefault(TheFunction.Name, [0, 0])
        Share[0] += 1
        Share[1] += RETURN_ADDRESS + (Below if Below is not None else Frame)
    Largest = sorted(Shares.items(), key=lambda Item: -Item[1][1])[:4]
    print("    most of it: " + ", ".join(f"{Name} {Bytes}" + (f" ({Count} times)" if Count > 1 else "")
                                       for Name, (Count, Bytes) in Largest))


def StackReport(Maps, Options, TheImage):
    Usage = ReadStackUsage(Options.objects)
    Functions = BuildCallGraph(Maps, Disassemble(Options.objdump, Options.efi), Usage, TheImage)
    Search = PathSearch(Functions)
    ByName = {F.Name: F for F in Functions.values()}
    Problems = []
    print("Worst-case stack depth, from the call's return address down, with the deepest path:")
    for Root in ("DebugPrint", "DebugAssert"):
        if Root not in ByName:
            print(f"  {Root}: not in the image")
            continue
        Result = Search.Deepest(ByName[Root].Address)
        PrintPath(Root, Result)
        Strict = PathSearch(Functions, UseChecksThatHold=False).Deepest(ByName[Root].Address)
        if Strict[0] != Result[0]:
            print(f"    ({Strict[0]} bytes if every check below could fail from every caller)")
        if Result[0] > STACK_TARGET:
            Problems.append(f"{Root} may use {Result[0]} bytes of stack")
    if "DebugPrint" in ByName:
        def ReportFromTheEngine(Path):
            Engine = next((I for I, Step in enumerate(Path) if Step[0].Library == "Library/BasePrintLib"), None)
            return Engine is not None and any(Step[0].Name == "DebugAssert" for Step in Path[Engine:])
        Result = Search.Deepest(ByName["DebugPrint"].Address, ReportFromTheEngine)
        if Result:
            PrintPath("DebugPrint with a report made by the format engine while it formats", Result)
        else:
            print("  DebugPrint with a report made by the format engine: no such path, the engine in this image "
                  "calls DebugAssert nowhere")
    for _, _, _, Reason in CHECKS_THAT_HOLD:
        print(f"  Not counted: {Reason}.")
    if Search.Safeguarded:
        print("  Recursion that the rules above do not bound, cut at " + str(SAFEGUARD) + " calls deep: " +
              ", ".join(sorted(Search.Safeguarded)))
    if Search.Unresolved:
        print("  Calls that the graph cannot follow (not counted):")
        for Name, Text in sorted(Search.Unresolved):
            print(f"    {Name}: {Text}")
    print("  (frame: the compiler's stack usage of the function, saved registers included; arguments pushed "
          "for a call are counted at that call)")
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
    StackProblems = StackReport(Maps, Options, TheImage)
    if StackProblems:
        print()
        print("Stack target not met: " + "; ".join(StackProblems))
    if Problems:
        print()
        for Problem in Problems:
            print(f"size report does not match the image: {Problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
