"""The call graph of the linked image for the stack report: each function's frame (the compiler's .su
figures), and each call site with the stack depth below the function's entry at the call and the constant
arguments that the code pushes for it (followed in the disassembly of Corvale.efi)."""

import glob
import os
import re
import subprocess

RETURN_ADDRESS = 4
ARGUMENTS_KEPT = 12  # words of arguments recorded at each call site
UNKNOWN = frozenset([None])


def Run(Arguments):
    return subprocess.run(Arguments, check=True, capture_output=True, text=True).stdout


def LibraryOf(ObjectPath):
    """Ppi/Corvale, Library/<Name> or Platform/Ia32: the folder of the object's source in the repository."""
    Path = ObjectPath.replace("\\", "/")
    Marker = "CorvaleObjects.dir/"
    if Marker in Path:
        Path = Path.split(Marker, 1)[1]
    Parts = Path.split("/")
    return "/".join(Parts[:2]) if len(Parts) > 2 else Path


class CallSite:
    """One call (or tail jump) of a function. Arguments[i] is the set of values that the i-th argument word
    may hold there: integers where the code stores a constant on every way to the call, None for anything
    else."""

    def __init__(self, Address, Depth, Callee, Text, Arguments):
        self.Address, self.Depth, self.Callee, self.Text, self.Arguments = Address, Depth, Callee, Text, Arguments

    def Constants(self, Index):
        """The argument's values when every one is a constant, else None."""
        Values = self.Arguments[Index] if Index < len(self.Arguments) else UNKNOWN
        return None if None in Values else Values


class Function:
    def __init__(self, Address, Size, Names, Library):
        self.Address, self.Size, self.Names, self.Library = Address, Size, Names, Library
        self.Frame = None  # bytes from the compiler's stack usage
        self.Dynamic = False
        self.Calls = []  # CallSite
        self.Unknown = False  # a call site whose stack depth the scan could not follow
        self.PopsOnReturn = 0

    @property
    def Name(self):
        Name = self.Names[0] if self.Names else f"0x{self.Address:X}"
        # The link map's demangled names: "(anonymous namespace)::Name(parameters)", or "_Name" for a C name.
        Name = Name.split("(anonymous namespace)::")[-1]
        if "(" in Name:
            return Name.split("(", 1)[0]
        return Name[1:] if Name.startswith("_") and not Name.startswith("_Z") else Name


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


def MergeSlots(First, Second):
    """The stack words known on either of two ways into one instruction: a word is a constant only where
    both ways agree it is one of the values recorded."""
    if First is None:
        return dict(Second)
    Merged = {}
    for Offset in set(First) | set(Second):
        Merged[Offset] = First.get(Offset, UNKNOWN) | Second.get(Offset, UNKNOWN)
    return Merged


def StackStore(Operands):
    """The byte offset from %esp of an instruction's memory destination on the stack, or None."""
    Match = re.search(r"(?:^|, )(-?(?:0x)?[0-9a-f]*)\(%esp\)$", Operands)
    return int(Match.group(1) or "0", 0) if Match else None


def ScanFunction(Function, Instructions, TheImage, CalleePops, Entering=None):
    """Follows the stack pointer through the function's code: bytes below its entry stack pointer (the
    return address not counted) at every call, across pushes, pops and stack adjustments, carried along
    branches and jump tables to their targets. Beside it, the words stored on the stack (by offset below
    the entry) that hold constants, so that each call site knows its constant arguments. Entering holds
    the depths at branch targets that an earlier scan learned (a block reached only by a later, backward
    branch among them); the scan returns the depths it learned."""
    Depth = 0
    Slots = {}
    Known = {}
    Entering = Entering or {}
    KnownSlots = {}
    FramePointer = None
    Bound = {}  # register -> entries, from "cmpl $N, %reg" before a jump table
    # Where a loop jumps back to, what the stack words hold is not followed.
    LoopHeads = {Target(O) for A, M, O in Instructions if M.startswith("j") and Target(O) is not None and Target(O) <= A}
    for Address, Mnemonic, Operands in Instructions:
        if Depth is None:
            Depth = Known.get(Address, Entering.get(Address))
            Slots = dict(KnownSlots.get(Address, {}))
            if Depth is None and Mnemonic not in ("int3", "nop", "nopl", "nopw", "xchgw"):
                Function.Unknown = True  # code reached in a way the scan cannot see: assume the frame
                Depth = Function.Frame or 0
        else:
            if Address in Known and Known[Address] != Depth:
                Function.Unknown = True
            if Address in KnownSlots:
                Slots = MergeSlots(Slots, KnownSlots[Address])
        if Address in LoopHeads:
            Slots = {}
        if Depth is None:
            continue
        Compare = re.match(r"\$((?:0x)?[0-9a-f]+), %(\w+)$", Operands)
        if Mnemonic == "cmpl" and Compare:
            Bound[Compare.group(2)] = int(Compare.group(1), 0) + 1
        Immediate = re.match(r"\$(-?(?:0x)?[0-9a-f]+), %esp$", Operands)
        Value = int(Immediate.group(1), 0) if Immediate else None
        Constant = re.match(r"\$(-?(?:0x)?[0-9a-f]+)(?:,|$)", Operands)
        Stored = StackStore(Operands)
        if Mnemonic in ("pushl", "pushal", "pushfl"):
            Depth += 32 if Mnemonic == "pushal" else 4
            if Mnemonic == "pushl":
                Slots[Depth] = frozenset([int(Constant.group(1), 0)]) if Constant else UNKNOWN
            else:
                Slots = {}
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
            Slots = {}
        elif Mnemonic == "leal" and Operands.endswith(", %esp"):
            Lea = re.match(r"(-?(?:0x)?[0-9a-f]*)\(%(esp|ebp)\), %esp", Operands)
            if Lea and (Lea.group(2) == "esp" or FramePointer is not None):
                Base = Depth if Lea.group(2) == "esp" else FramePointer
                Depth = Base - int(Lea.group(1) or "0", 0)
            else:
                Function.Unknown = True
                Slots = {}
        elif Operands.endswith("%esp") and Mnemonic not in ("cmpl", "testl", "movl") and "(%esp)" not in Operands:
            Function.Unknown = True  # some other change of the stack pointer
            Slots = {}
        elif Stored is not None and Mnemonic not in ("cmpl", "cmpb", "cmpw", "testl", "testb", "testw", "btl"):
            Offset = Depth - Stored
            for Word in [O for O in Slots if abs(O - Offset) < 4]:  # every word that the store touches
                Slots[Word] = UNKNOWN
            Slots[Offset] = frozenset([int(Constant.group(1), 0)]) if Mnemonic == "movl" and Constant else UNKNOWN
        Slots = {O: V for O, V in Slots.items() if O <= Depth}
        if Mnemonic == "calll":
            Callee = Target(Operands)
            Arguments = [Slots.get(Depth - 4 * I, UNKNOWN) for I in range(ARGUMENTS_KEPT)]
            Function.Calls.append(CallSite(Address, Depth, Callee, f"{Mnemonic} {Operands}", Arguments))
            Depth -= CalleePops.get(Callee, 0)  # a callee that ends with "ret N" removes its arguments itself
            Slots = {}  # a callee may change its argument words
        elif Mnemonic.startswith("j"):
            Destination = Target(Operands)
            Inside = Destination is not None and Function.Address <= Destination < Function.Address + Function.Size
            Tail = [Slots.get(Depth - RETURN_ADDRESS - 4 * I, UNKNOWN) for I in range(ARGUMENTS_KEPT)]
            if Destination is not None and not Inside:
                Function.Calls.append(CallSite(Address, Depth - RETURN_ADDRESS, Destination,
                                               f"tail {Mnemonic} {Operands}", Tail))
            elif Destination is None and Mnemonic in ("jmpl", "jmp"):
                Targets = JumpTableTargets(Function, TheImage, Operands, Bound)
                if Targets:
                    for Table in Targets:
                        Known.setdefault(Table, Depth)
                        KnownSlots[Table] = MergeSlots(KnownSlots.get(Table), Slots)
                else:
                    Function.Calls.append(CallSite(Address, Depth - RETURN_ADDRESS, None,
                                                   f"tail {Mnemonic} {Operands}", Tail))
            elif Inside:
                if Known.setdefault(Destination, Depth) != Depth:
                    Function.Unknown = True  # the target is reached at two depths
                if Destination > Address:
                    KnownSlots[Destination] = MergeSlots(KnownSlots.get(Destination), Slots)
            if Mnemonic in ("jmp", "jmpl"):
                Depth = None
        elif Mnemonic in ("retl", "ud2", "hlt"):
            if Mnemonic == "retl" and Operands.startswith("$"):
                Function.PopsOnReturn = int(Operands[1:], 0)
            Depth = None
    return Known


def ScanUntilSettled(Function, Instructions, TheImage, CalleePops):
    """Scans again with the depths that the last scan learned, until they no longer change, so that a
    block reached only by a backward branch is scanned from its real depth."""
    Entering = None
    for _ in range(16):
        Function.Calls, Function.Unknown = [], False
        Learned = ScanFunction(Function, Instructions, TheImage, CalleePops, Entering)
        if Learned == Entering:
            return
        Entering = Learned
    Function.Unknown = True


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
        ScanUntilSettled(TheFunction, Bodies[Address], TheImage, {})
    # Once it is known which functions remove their own arguments, the scan runs again with that.
    CalleePops = {A: F.PopsOnReturn for A, F in Functions.items() if F.PopsOnReturn}
    if CalleePops:
        for Address, TheFunction in Functions.items():
            ScanUntilSettled(TheFunction, Bodies[Address], TheImage, CalleePops)
    return Functions
