"""Call-frame information (.debug_frame) for the module's functions, made from their machine code.

clang records no call-frame information for this COFF target, and the image keeps no frame pointer, so a
debugger could not find a caller's frame. The code follows a plain discipline that is read here from
llvm-objdump's disassembly of the linked image: a function saves the registers it keeps in pushes at its
start (after `push %ebp; mov %esp,%ebp` where it realigns its stack and then addresses its frame from
%ebp), moves %esp only by pushes, pops, `sub`/`add $N,%esp`, the callee-pops calls of member functions
(`ret $N` in the callee) and, with a frame register, `and $-N,%esp`, `lea -N(%ebp),%esp`, `mov %ebp,%esp`
and `leave`. Following
every path from the entry (jump tables included) gives, at each instruction, where the return address and
the saved registers are; a function whose code leaves that discipline gets no entry and is named on
stderr, the others one FDE each. Nothing of this is in the image: it lives in the debug file only.
"""

import re
import subprocess
import sys

from DwarfRebase import Sleb128, Uleb128

# DWARF register numbers of IA32.
REGISTERS = {"eax": 0, "ecx": 1, "edx": 2, "ebx": 3, "esp": 4, "ebp": 5, "esi": 6, "edi": 7}
RETURN_ADDRESS = 8
KEPT = ("ebx", "ebp", "esi", "edi")  # the callee-saved registers

DW_CFA_advance_loc = 0x40
DW_CFA_offset = 0x80
DW_CFA_restore = 0xC0
DW_CFA_advance_loc1 = 0x02
DW_CFA_advance_loc2 = 0x03
DW_CFA_advance_loc4 = 0x04
DW_CFA_def_cfa = 0x0C
DW_CFA_def_cfa_register = 0x0D
DW_CFA_def_cfa_offset = 0x0E
DW_CFA_nop = 0x00

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*(?:#.*)?$")
IMMEDIATE = r"\$(-?(?:0x[0-9a-f]+|\d+))"


class NotFollowed(Exception):
    pass


class State:
    """Where the caller's frame is just before an instruction runs. The CFA (the caller's %esp before its
    call) is Register + Offset; Esp is how far %esp lies below the CFA (None once a frame register took
    over and %esp was realigned); Saved maps each pushed kept register to its slot's distance below the
    CFA; Prologue holds while only the saving pushes have run."""

    def __init__(self, Register="esp", Offset=4, Esp=4, Saved=(), Prologue=True):
        self.Register = Register
        self.Offset = Offset
        self.Esp = Esp
        self.Saved = dict(Saved)
        self.Prologue = Prologue

    def Copy(self):
        return State(self.Register, self.Offset, self.Esp, self.Saved, self.Prologue)

    def Rule(self):
        return (self.Register, self.Offset, tuple(sorted(self.Saved.items())))

    def MoveEsp(self, By):
        if self.Esp is None:
            if self.Register == "esp":
                raise NotFollowed("%esp moves after it was realigned")
            return
        self.Esp += By
        if self.Register == "esp":
            self.Offset = self.Esp


def Number(Text):
    return int(Text, 0)


class Function:
    def __init__(self, Name, Start, End):
        self.Name = Name
        self.Start = Start
        self.End = End
        self.Instructions = {}  # address -> (mnemonic, operands, next address)


def Disassemble(Objdump, LinkedPath, Functions):
    Output = subprocess.run([Objdump, "-d", "--no-show-raw-insn", LinkedPath], capture_output=True, text=True,
                            check=True)
    Parsed = []
    for Text in Output.stdout.splitlines():
        Match = LINE.match(Text)
        if Match and not Text.rstrip().endswith(">:"):
            Parsed.append((int(Match.group(1), 16), Match.group(2), Match.group(3)))
    Starts = sorted(Functions, key=lambda F: F.Start)
    Index = 0
    for Position, (Address, Mnemonic, Operands) in enumerate(Parsed):
        Next = Parsed[Position + 1][0] if Position + 1 < len(Parsed) else Address + 1
        while Index < len(Starts) and Starts[Index].End <= Address:
            Index += 1
        if Index < len(Starts) and Starts[Index].Start <= Address:
            Starts[Index].Instructions[Address] = (Mnemonic, Operands, Next)


class Analysis:
    def __init__(self, Image, Functions):
        self.Image = Image
        self.ByStart = {F.Start: F for F in Functions}
        self.PopsCache = {}

    def Word(self, Address):
        Rva = Address - self.Image.ImageBase
        Section = self.Image.SectionHolding(Rva, 4)
        if Section is None:
            return None
        return self.Image.U32(Section.FileOffset + Rva - Section.Rva)

    def CalleePops(self, Address, Seen=()):
        """The bytes of arguments that a function pops on return (`ret $N`), following its tail calls."""
        if Address in self.PopsCache:
            return self.PopsCache[Address]
        Callee = self.ByStart.get(Address)
        Pops = 0
        if Callee is not None and Address not in Seen:
            Tail = None
            for Mnemonic, Operands, _ in Callee.Instructions.values():
                if Mnemonic == "retl" and Operands:
                    Pops = Number(Operands.lstrip("$"))
                    break
                if Mnemonic == "jmp" and Tail is None:
                    Target = JumpTarget(Operands)
                    if Target is not None and not Callee.Start <= Target < Callee.End:
                        Tail = Target
            else:
                if Tail is not None:
                    Pops = self.CalleePops(Tail, Seen + (Address,))
        self.PopsCache[Address] = Pops
        return Pops

    def TableTargets(self, Function, Operands):
        Match = re.match(r"^\*(-?(?:0x[0-9a-f]+|\d+))\(,%\w+,4\)$", Operands)
        if not Match:
            return None
        Table = Number(Match.group(1))
        Targets = []
        for Entry in range(256):
            Target = self.Word(Table + 4 * Entry)
            if Target is None or not Function.Start <= Target < Function.End:
                break
            Targets.append(Target)
        return Targets or None

    def Step(self, Function, Address, Before):
        """The state after the instruction at Address, and where control goes next."""
        Mnemonic, Operands, Next = Function.Instructions[Address]
        After = Before.Copy()
        Register = Operands[1:] if Operands.startswith("%") else None
        Saving = Before.Prologue and Mnemonic == "pushl" and Register in KEPT and Register not in Before.Saved
        if not Saving and not (Mnemonic == "movl" and Operands == "%esp, %ebp"):
            After.Prologue = False

        if Mnemonic in ("pushl", "pushfl"):
            After.MoveEsp(4)
            if Saving:
                if After.Esp is None:
                    raise NotFollowed(f"a register is saved after %esp was realigned, at {Address:#x}")
                After.Saved[Register] = After.Esp
        elif Mnemonic == "pushw":
            After.MoveEsp(2)
        elif Mnemonic in ("popl", "popfl"):
            if Register in After.Saved and After.Saved[Register] == After.Esp:
                del After.Saved[Register]
            if Register == "ebp" and After.Register == "ebp":
                if After.Esp is None:
                    raise NotFollowed(f"%ebp is restored while %esp is unknown, at {Address:#x}")
                After.Register = "esp"
            After.MoveEsp(-4)
        elif Mnemonic == "movl" and Operands == "%esp, %ebp" and Before.Prologue and "ebp" in Before.Saved:
            After.Register = "ebp"
            After.Offset = Before.Esp
        elif Mnemonic in ("movl", "leave", "leavel") and Operands in ("%ebp, %esp", "") and Before.Register == "ebp":
            # %esp back at the frame register; leave pops %ebp as well.
            After.Esp = Before.Offset
            if Mnemonic != "movl":
                if After.Saved.get("ebp") == After.Esp:
                    del After.Saved["ebp"]
                After.Register = "esp"
                After.MoveEsp(-4)
        elif Operands.endswith("%esp") and Mnemonic in ("subl", "addl") and re.match(IMMEDIATE + ", %esp$", Operands):
            Amount = Number(re.match(IMMEDIATE, Operands).group(1))
            After.MoveEsp(Amount if Mnemonic == "subl" else -Amount)
        elif Mnemonic == "andl" and re.match(IMMEDIATE + ", %esp$", Operands) and Before.Register == "ebp":
            After.Esp = None
        elif Mnemonic == "leal" and re.match(r"^(-?(?:0x[0-9a-f]+|\d+))\(%ebp\), %esp$", Operands) \
                and Before.Register == "ebp":
            After.Esp = Before.Offset - Number(Operands.split("(")[0])
        elif re.search(r"(^|, )%esp$", Operands) or Mnemonic.startswith(("leave", "enter")):
            raise NotFollowed(f"`{Mnemonic} {Operands}` at {Address:#x} moves %esp in a way not followed")

        if Mnemonic == "calll":
            Target = JumpTarget(Operands)
            if Target is not None:
                After.MoveEsp(-self.CalleePops(Target))
            return After, [Next]
        if Mnemonic == "retl":
            if Before.Register != "esp" or Before.Esp != 4 or Before.Saved:
                raise NotFollowed(f"returns at {Address:#x} with its frame not taken down")
            return After, []
        if Mnemonic in ("jmp", "jmpl"):
            Target = JumpTarget(Operands)
            if Target is not None and Function.Start <= Target < Function.End:
                return After, [Target]
            Targets = self.TableTargets(Function, Operands) if Operands.startswith("*") else None
            if Targets is not None:
                return After, Targets
            # A tail call: the frame must be gone as for a return.
            if Before.Register != "esp" or Before.Esp != 4 or Before.Saved:
                raise NotFollowed(f"leaves at {Address:#x} with its frame not taken down")
            return After, []
        if Mnemonic.startswith("j"):
            Target = JumpTarget(Operands)
            if Target is None:
                raise NotFollowed(f"an indirect conditional jump at {Address:#x}")
            return After, [Target, Next]
        if Mnemonic in ("ud2", "int3"):
            return After, []
        return After, [Next]

    def BodyEsp(self, Function, States):
        """How far %esp lies below the CFA once the prologue has run (its saving pushes and what makes room for
        the locals), in a function without a frame register; None otherwise. This is the %esp that clang's
        DW_AT_frame_base (DW_OP_reg4) means."""
        Address = Function.Start
        while Address in Function.Instructions and States.get(Address) is not None and States[Address].Prologue:
            Mnemonic, Operands, Next = Function.Instructions[Address]
            if Mnemonic != "pushl" or Operands[1:] not in KEPT:
                break
            Address = Next
        # Room for the locals: one `sub $N,%esp`, or pushes of scratch registers (clang's short form of a
        # small `sub`), right after the saving pushes.
        while Address in Function.Instructions and Address in States:
            Mnemonic, Operands, Next = Function.Instructions[Address]
            if Mnemonic == "pushl" and Operands in ("%eax", "%ecx", "%edx") and Next in States:
                Address = Next
                continue
            if Mnemonic == "subl" and re.match(IMMEDIATE + ", %esp$", Operands) and Next in States:
                Address = Next
            break
        Body = States.get(Address)
        if Body is None or Body.Register != "esp" or Body.Esp is None:
            return None
        return Body.Esp

    def States(self, Function):
        States = {Function.Start: State()}
        Work = [Function.Start]
        while Work:
            Address = Work.pop()
            if Address not in Function.Instructions:
                raise NotFollowed(f"control reaches {Address:#x}, outside its instructions")
            After, Successors = self.Step(Function, Address, States[Address])
            for Successor in Successors:
                if Successor not in Function.Instructions:
                    if Successor >= Function.End:
                        continue  # falls out after a call that does not return
                    raise NotFollowed(f"control reaches {Successor:#x}, outside its instructions")
                Known = States.get(Successor)
                if Known is None:
                    States[Successor] = After.Copy()
                    Work.append(Successor)
                elif Known.Rule() != After.Rule() or Known.Esp != After.Esp:
                    if Known.Rule() == After.Rule() and Known.Register == "ebp":
                        if Known.Esp is not None:
                            Known.Esp = None
                            Work.append(Successor)
                        continue
                    raise NotFollowed(f"paths meet at {Successor:#x} with different frames")
        return States


def JumpTarget(Operands):
    Match = re.match(r"^(0x[0-9a-f]+)\b", Operands)
    return int(Match.group(1), 16) if Match else None


def Instructions(Function, States):
    """The CFA program of one function, its rows at each address where the rule changes."""
    Program = bytearray()
    Current = State().Rule()
    Location = Function.Start
    for Address in sorted(States):
        Rule = States[Address].Rule()
        if Rule == Current:
            continue
        Delta = Address - Location
        if Delta < 0x40:
            Program.append(DW_CFA_advance_loc | Delta)
        elif Delta < 0x100:
            Program += bytes([DW_CFA_advance_loc1, Delta])
        elif Delta < 0x10000:
            Program += bytes([DW_CFA_advance_loc2]) + Delta.to_bytes(2, "little")
        else:
            Program += bytes([DW_CFA_advance_loc4]) + Delta.to_bytes(4, "little")
        Location = Address
        (OldRegister, OldOffset, OldSaved), (Register, Offset, Saved) = Current, Rule
        if Register != OldRegister:
            Program += bytes([DW_CFA_def_cfa]) + Uleb128(REGISTERS[Register]) + Uleb128(Offset)
        elif Offset != OldOffset:
            Program += bytes([DW_CFA_def_cfa_offset]) + Uleb128(Offset)
        Old = dict(OldSaved)
        New = dict(Saved)
        for Name in sorted(set(Old) - set(New)):
            Program.append(DW_CFA_restore | REGISTERS[Name])
        for Name, Slot in sorted(New.items()):
            if Old.get(Name) != Slot:
                Program += bytes([DW_CFA_offset | REGISTERS[Name]]) + Uleb128(Slot // 4)
        Current = Rule
    return bytes(Program)


def Padded(Body):
    """A CIE or FDE: its length, then Body padded with DW_CFA_nop to a multiple of 4 bytes."""
    Body = Body + bytes([DW_CFA_nop]) * ((-(4 + len(Body))) % 4)
    return len(Body).to_bytes(4, "little") + Body


def CallFrames(Image, Loaded, Symbols, Objdump, LinkedPath, Delta=0):
    """The .debug_frame section for the functions among Symbols (addresses of the link), its FDEs Delta bytes
    lower, where the shipped image has the functions; and, by shipped address, how far %esp lies below the CFA
    in each function's body (None where no frame register-free body was found), and at each instruction where
    the CFA is %esp-based."""
    Code = {S.Name for S in Loaded if S.Characteristics & 0x20}
    Functions = {}
    for Sym in Symbols:
        if Sym.SectionName in Code and Sym.Kind == 2 and Sym.Size > 0 and Sym.Value not in Functions:
            Functions[Sym.Value] = Function(Sym.Name, Sym.Value, Sym.Value + Sym.Size)
    Functions = list(Functions.values())
    Disassemble(Objdump, LinkedPath, Functions)
    Work = Analysis(Image, Functions)

    # The CIE: version 1, no augmentation, code alignment 1, data alignment -4, the return address in
    # "register" 8 (%eip); at a function's entry the CFA is %esp + 4 and the return address lies at CFA - 4.
    Cie = (0xFFFFFFFF).to_bytes(4, "little") + bytes([1, 0]) + Uleb128(1) + Sleb128(-4) + bytes([RETURN_ADDRESS])
    Cie += bytes([DW_CFA_def_cfa]) + Uleb128(REGISTERS["esp"]) + Uleb128(4) + bytes([DW_CFA_offset | RETURN_ADDRESS]) + Uleb128(1)
    Frames = bytearray(Padded(Cie))
    BodyEsp = {}
    EspAt = {}
    for Each in sorted(Functions, key=lambda F: F.Start):
        if not Each.Instructions:
            continue
        try:
            States = Work.States(Each)
        except NotFollowed as Reason:
            print(f"ImageSplit: no call-frame information for {Each.Name}: {Reason}", file=sys.stderr)
            continue
        BodyEsp[Each.Start - Delta] = Work.BodyEsp(Each, States)
        for Address, Each_State in States.items():
            if Each_State.Register == "esp" and Each_State.Esp is not None:
                EspAt[Address - Delta] = Each_State.Esp
        Last = max(States)
        End = Each.Instructions[Last][2]
        Fde = (0).to_bytes(4, "little") + (Each.Start - Delta).to_bytes(4, "little") + \
            (End - Each.Start).to_bytes(4, "little")
        Frames += Padded(Fde + Instructions(Each, States))
    return bytes(Frames), BodyEsp, EspAt
