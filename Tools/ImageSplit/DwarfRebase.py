"""Moves the addresses of the link's DWARF (version 4, 32-bit, as clang writes it for IA32) down by Delta: the
shipped image lies Delta bytes lower than the link put it, once the debug sections' headers are gone.

What is an address: DW_FORM_addr values, DW_OP_addr operands (in expression attributes and location lists),
the entries of location and range lists of a unit whose base address is 0 (elsewhere they count from the
unit's base, which moves with it), base-address entries of those lists, and DW_LNE_set_address in the line
programs. An address below Live (the first loaded byte of the link) belongs to code that the link dropped
(its addresses are 0 and small offsets) and stays as it is. Anything this reader does not know is refused."""

import struct

DW_FORM = {0x01: "addr", 0x03: "block2", 0x04: "block4", 0x05: "data2", 0x06: "data4", 0x07: "data8",
           0x08: "string", 0x09: "block", 0x0A: "block1", 0x0B: "data1", 0x0C: "flag", 0x0D: "sdata",
           0x0E: "strp", 0x0F: "udata", 0x10: "ref_addr", 0x11: "ref1", 0x12: "ref2", 0x13: "ref4",
           0x14: "ref8", 0x15: "ref_udata", 0x17: "sec_offset", 0x18: "exprloc", 0x19: "flag_present",
           0x20: "ref_sig8"}
DW_AT_low_pc = 0x11
DW_AT_location = 0x02
DW_AT_frame_base = 0x40
DW_AT_ranges = 0x55
DW_AT_stmt_list = 0x10
LOCATION_LISTS = (DW_AT_location, DW_AT_frame_base, 0x0C, 0x19, 0x2A, 0x2E, 0x33, 0x38, 0x3E, 0x48)


class DwarfError(Exception):
    pass


def Uleb(Data, At):
    Value = Shift = 0
    while True:
        Byte = Data[At]
        At += 1
        Value |= (Byte & 0x7F) << Shift
        Shift += 7
        if not Byte & 0x80:
            return Value, At


def Sleb(Data, At):
    Value, End = Uleb(Data, At)
    Bits = 7 * (End - At)
    if Value & (1 << (Bits - 1)):
        Value -= 1 << Bits
    return Value, End


# The sizes of the attribute forms whose values have one, and where any attribute's value ends.
FIXED_FORM_SIZES = {"addr": 4, "data1": 1, "ref1": 1, "flag": 1, "data2": 2, "ref2": 2, "data4": 4, "ref4": 4,
                    "strp": 4, "ref_addr": 4, "sec_offset": 4, "data8": 8, "ref8": 8, "ref_sig8": 8,
                    "flag_present": 0}
BLOCK_LENGTH_SIZES = {"block1": 1, "block2": 2, "block4": 4}


def BlockStart(Data, At, Kind):
    """Where the bytes of a block or expression attribute begin, after their length."""
    if Kind in ("exprloc", "block"):
        return Uleb(Data, At)[1]
    return At + BLOCK_LENGTH_SIZES[Kind]


def AttributeEnd(Data, At, Kind):
    """Where the value of an attribute of form Kind that begins at At ends."""
    if Kind in FIXED_FORM_SIZES:
        return At + FIXED_FORM_SIZES[Kind]
    if Kind in ("udata", "ref_udata"):
        return Uleb(Data, At)[1]
    if Kind == "sdata":
        return Sleb(Data, At)[1]
    if Kind == "string":
        return Data.index(b"\0", At) + 1
    if Kind in ("exprloc", "block"):
        Size, Start = Uleb(Data, At)
        return Start + Size
    Width = BLOCK_LENGTH_SIZES[Kind]
    return At + Width + int.from_bytes(Data[At:At + Width], "little")


# Operand kinds of the DWARF expression operations: a fixed size in bytes, "u" ULEB128, "s" SLEB128.
def OperationOperands(Op):
    if Op == 0x03:
        return ["addr"]
    Fixed = {0x08: [1], 0x09: [1], 0x0A: [2], 0x0B: [2], 0x0C: [4], 0x0D: [4], 0x0E: [8], 0x0F: [8],
             0x10: ["u"], 0x11: ["s"], 0x23: ["u"], 0x2F: [2], 0x28: [2], 0x94: [1], 0x95: [1], 0x90: ["u"],
             0x91: ["s"], 0x92: ["u", "s"], 0x93: ["u"], 0x9D: ["u", "u"], 0x9E: ["block"], 0x96: [],
             0x9F: [], 0x15: [1], 0x98: [2], 0x99: [4], 0x9A: [4]}
    if Op in Fixed:
        return Fixed[Op]
    if 0x70 <= Op <= 0x8F:  # DW_OP_breg0..31
        return ["s"]
    if 0x30 <= Op <= 0x6F or Op in (0x06, 0x12, 0x13, 0x14, 0x16, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
                                       0x1E, 0x1F, 0x20, 0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x29, 0x2A, 0x2B,
                                       0x2C, 0x2D, 0x2E, 0x97, 0x9B, 0x9C):
        return []
    if Op in (0xF3, 0xA3):  # DW_OP_GNU_entry_value / DW_OP_entry_value: a ULEB128 length, then an expression
        return ["entry"]
    raise DwarfError(f"DWARF expression operation 0x{Op:02X} is not known here")


class Rebaser:
    def __init__(self, Sections, Delta, Live):
        self.Out = {Name: bytearray(Data) for Name, Data in Sections.items()}
        self.Delta = Delta
        self.Live = Live

    def Address(self, Section, At):
        Value = struct.unpack_from("<I", self.Out[Section], At)[0]
        if Value >= self.Live and Value != 0xFFFFFFFF:
            struct.pack_into("<I", self.Out[Section], At, Value - self.Delta)

    def Expression(self, Section, At, End):
        while At < End:
            Op = self.Out[Section][At]
            At += 1
            for Kind in OperationOperands(Op):
                if Kind == "addr":
                    self.Address(Section, At)
                    At += 4
                elif Kind == "u":
                    At = Uleb(self.Out[Section], At)[1]
                elif Kind == "s":
                    At = Sleb(self.Out[Section], At)[1]
                elif Kind == "entry":
                    Length, At = Uleb(self.Out[Section], At)
                    self.Expression(Section, At, At + Length)
                    At += Length
                elif Kind == "block":
                    Length, At = Uleb(self.Out[Section], At)
                    At += Length
                else:
                    At += Kind
        if At != End:
            raise DwarfError("a DWARF expression runs past its end")

    def Abbreviations(self, Offset, Tags=None):
        """The abbreviation table at Offset: code -> attributes (name, form); with Tags, also code -> (tag,
        has children) there."""
        Data = self.Out[".debug_abbrev"]
        Table = {}
        At = Offset
        while True:
            Code, At = Uleb(Data, At)
            if Code == 0:
                return Table
            Tag, At = Uleb(Data, At)
            if Tags is not None:
                Tags[Code] = (Tag, Data[At] != 0)
            At += 1  # children
            Attributes = []
            while True:
                Name, At = Uleb(Data, At)
                Form, At = Uleb(Data, At)
                if Name == 0 and Form == 0:
                    break
                Attributes.append((Name, Form))
            Table[Code] = Attributes

    def Info(self):
        """Walks every unit; returns the location and range lists used, each with its unit's base."""
        Data = self.Out[".debug_info"]
        Lists = {".debug_loc": {}, ".debug_ranges": {}}
        Unit = 0
        while Unit < len(Data):
            Length, Version, AbbrevOffset, AddressSize = struct.unpack_from("<IHIB", Data, Unit)
            if Length >= 0xFFFFFFF0 or Version not in (2, 3, 4) or AddressSize != 4:
                raise DwarfError(f"a unit of .debug_info that is not 32-bit DWARF 2 to 4 for 4-byte addresses")
            End = Unit + 4 + Length
            Abbreviations = self.Abbreviations(AbbrevOffset)
            At = Unit + 11
            Base = None
            First = True
            Pending = []
            while At < End:
                Code, At = Uleb(Data, At)
                if Code == 0:
                    continue
                if not First and Base is None:
                    Base = 0
                First = False
                if Code not in Abbreviations:
                    raise DwarfError(f"abbreviation {Code} is not in its table")
                for Name, Form in Abbreviations[Code]:
                    if Form == 0x16:  # DW_FORM_indirect
                        Form, At = Uleb(Data, At)
                    Kind = DW_FORM.get(Form)
                    if Kind is None:
                        raise DwarfError(f"attribute form 0x{Form:02X} is not known here")
                    Next = AttributeEnd(Data, At, Kind)
                    if Kind == "addr":
                        if Base is None and Name == DW_AT_low_pc:  # the unit's own, of its first entry
                            Base = struct.unpack_from("<I", Data, At)[0]
                        self.Address(".debug_info", At)
                    elif Kind == "sec_offset":
                        Offset = struct.unpack_from("<I", Data, At)[0]
                        if Name == DW_AT_ranges:
                            Pending.append((".debug_ranges", Offset))
                        elif Name in LOCATION_LISTS:
                            Pending.append((".debug_loc", Offset))
                    elif Kind == "exprloc" or (Kind in ("block", *BLOCK_LENGTH_SIZES) and Name in LOCATION_LISTS):
                        self.Expression(".debug_info", BlockStart(Data, At, Kind), Next)
                    At = Next
            for Section, Offset in Pending:
                Lists[Section][Offset] = Base or 0
            Unit = End
        return Lists

    def List(self, Section, Offset, Base, Location):
        Data = self.Out[Section]
        At = Offset
        while True:
            Start, End = struct.unpack_from("<II", Data, At)
            if Start == 0 and End == 0:
                return
            if Start == 0xFFFFFFFF:
                self.Address(Section, At + 4)
                Base = struct.unpack_from("<I", Data, At + 4)[0]
                At += 8
                continue
            if Base == 0:
                self.Address(Section, At)
                self.Address(Section, At + 4)
            At += 8
            if Location:
                Size = struct.unpack_from("<H", Data, At)[0]
                self.Expression(Section, At + 2, At + 2 + Size)
                At += 2 + Size

    def Lines(self):
        Data = self.Out[".debug_line"]
        Unit = 0
        while Unit < len(Data):
            Length, Version, HeaderLength = struct.unpack_from("<IHI", Data, Unit)
            if Length >= 0xFFFFFFF0 or Version not in (2, 3, 4):
                raise DwarfError("a line program that is not 32-bit DWARF 2 to 4")
            End = Unit + 4 + Length
            Header = Unit + 10
            Fields = 5 if Version >= 4 else 4  # the fields before opcode_base
            OpcodeBase = Data[Header + Fields]
            Lengths = Data[Header + Fields + 1:Header + Fields + OpcodeBase]
            At = Header + HeaderLength
            while At < End:
                Op = Data[At]
                At += 1
                if Op == 0:
                    Size, At = Uleb(Data, At)
                    if Data[At] == 0x02 and Size == 5:  # DW_LNE_set_address
                        self.Address(".debug_line", At + 1)
                    At += Size
                elif Op == 0x09:  # DW_LNS_fixed_advance_pc: a 2-byte operand
                    At += 2
                elif Op < OpcodeBase:
                    for _ in range(Lengths[Op - 1]):
                        At = Uleb(Data, At)[1]
            Unit = End


def RebaseDwarf(Sections, Delta, Live):
    """Sections: name -> bytes of the link's DWARF sections; returns them with their addresses moved."""
    Work = Rebaser(Sections, Delta, Live)
    if Delta:
        try:
            if ".debug_info" in Work.Out:
                Lists = Work.Info()
                for Offset, Base in sorted(Lists[".debug_ranges"].items()):
                    Work.List(".debug_ranges", Offset, Base, False)
                for Offset, Base in sorted(Lists[".debug_loc"].items()):
                    Work.List(".debug_loc", Offset, Base, True)
            if ".debug_line" in Work.Out:
                Work.Lines()
        except (IndexError, struct.error) as Error:
            raise DwarfError(f"the DWARF ends inside an entry ({Error})")
    return {Name: bytes(Data) for Name, Data in Work.Out.items()}


def Sleb128(Value):
    Out = bytearray()
    while True:
        Byte = Value & 0x7F
        Value >>= 7
        Done = (Value == 0 and not Byte & 0x40) or (Value == -1 and Byte & 0x40)
        Out.append(Byte | (0 if Done else 0x80))
        if Done:
            return bytes(Out)


def Uleb128(Value):
    Out = bytearray()
    while True:
        Byte = Value & 0x7F
        Value >>= 7
        Out.append(Byte | (0x80 if Value else 0))
        if not Value:
            return bytes(Out)


def StackArgumentSlot(Locations, Offset, EspAt):
    """For the location list at Offset whose every entry is DW_OP_breg4 K (an address on the stack, as clang
    writes for an argument that its caller pushed), the slot's distance above the CFA, when all entries name
    the same one; None for any other list."""
    At = Offset
    Slot = None
    Base = 0
    while True:
        Start, End = struct.unpack_from("<II", Locations, At)
        if Start == 0 and End == 0:
            return Slot
        if Start == 0xFFFFFFFF:
            Base = End
            At += 8
            continue
        Size = struct.unpack_from("<H", Locations, At + 8)[0]
        Expression = Locations[At + 10:At + 10 + Size]
        At += 10 + Size
        if not Expression or Expression[0] != 0x74:  # DW_OP_breg4
            return None
        K, Next = Sleb(Expression, 1)
        Esp = EspAt.get(Base + Start)
        if Next != len(Expression) or Esp is None or K - Esp < 0 or Slot not in (None, K - Esp):
            return None
        Slot = K - Esp


def FrameBasesFromCfa(Sections, BodyEsp, EspAt=None):
    """clang gives a function without a frame pointer the frame base %esp (DW_OP_reg4) and places its locals
    from there: right only where %esp is where the prologue left it, wrong in a caller's frame at a call with
    pushed arguments. Each such frame base becomes the CFA less how far %esp lies below it in the body
    (BodyEsp: function address -> that distance, from the call-frame analysis), which is right everywhere.
    Likewise an argument that the caller pushed, which clang places with %esp only until %esp first moves,
    gets a new location list (appended to .debug_loc): its slot above the CFA, for the whole function (EspAt:
    address -> how far %esp lies below the CFA there). .debug_info is written anew (its entries grow), its
    references within units moved to match."""
    Info = Sections[".debug_info"]
    Abbrev = Rebaser(Sections, 0, 0)
    Locations = bytearray(Sections.get(".debug_loc", b""))
    Out = bytearray()
    Unit = 0
    while Unit < len(Info):
        Length, Version, AbbrevOffset, AddressSize = struct.unpack_from("<IHIB", Info, Unit)
        End = Unit + 4 + Length
        Tags = {}
        Table = Abbrev.Abbreviations(AbbrevOffset, Tags)
        Scopes = []      # (tag, low_pc, high_pc) of the entries that enclose the one being read
        Start = len(Out)
        Out += Info[Unit:Unit + 11]
        Moved = {}       # offset in the unit, old -> new
        References = []  # (position in Out, old offset in the unit) of each ref4
        At = Unit + 11
        while At < End:
            Moved[At - Unit] = len(Out) - Start
            Entry = At
            Code, At = Uleb(Info, At)
            if Code == 0:
                Out += Info[Entry:At]
                if Scopes:
                    Scopes.pop()
                continue
            Spans = []
            LowPc = None
            HighPc = None
            for Name, Form in Table[Code]:
                Begin = At
                if Form == 0x16:
                    Form, At = Uleb(Info, At)
                Kind = DW_FORM.get(Form)
                if Kind is None:
                    raise DwarfError(f"attribute form 0x{Form:02X} is not known here")
                At = AttributeEnd(Info, At, Kind)
                if Kind in ("ref1", "ref2", "ref8", "ref_udata"):
                    raise DwarfError(f"a reference of form {Kind} is not followed here")
                if Name == DW_AT_low_pc and Kind == "addr":
                    LowPc = struct.unpack_from("<I", Info, Begin)[0]
                if Name == 0x12 and Kind in ("addr", "data4"):  # DW_AT_high_pc: an address or a length
                    HighPc = struct.unpack_from("<I", Info, Begin)[0]
                    HighPc = HighPc if Kind == "addr" else None if LowPc is None else LowPc + HighPc
                Spans.append((Name, Kind, Begin, At))
            Tag, Children = Tags[Code]
            # An argument on the stack lives in its slot above the CFA for the whole function: its list
            # (which clang ends wherever %esp moves) becomes that slot from the function's start to its end.
            Function = Scopes[-1] if Scopes and Scopes[-1][0] == 0x2E and Scopes[-1][1] else None
            Out += Info[Entry:Spans[0][2] if Spans else At]
            for Name, Kind, Begin, Finish in Spans:
                if (Name == DW_AT_frame_base and Kind == "exprloc" and Info[Begin:Finish] == b"\x01\x54"
                        and BodyEsp.get(LowPc) is not None):
                    # DW_OP_call_frame_cfa, DW_OP_consts -distance, DW_OP_plus
                    Expression = b"\x9c\x11" + Sleb128(-BodyEsp[LowPc]) + b"\x22"
                    Out += Uleb128(len(Expression)) + Expression
                    continue
                if Kind == "ref4":
                    References.append((len(Out), struct.unpack_from("<I", Info, Begin)[0]))
                if (Name == DW_AT_location and Kind == "sec_offset" and Tag == 0x05 and Function is not None
                        and EspAt is not None and Function[2] is not None):
                    Slot = StackArgumentSlot(Locations, struct.unpack_from("<I", Info, Begin)[0], EspAt)
                    if Slot is not None:
                        # DW_OP_call_frame_cfa, DW_OP_plus_uconst slot; a base-address entry makes the range absolute.
                        Expression = b"\x9c\x23" + Uleb128(Slot)
                        Offset = len(Locations)
                        Locations += struct.pack("<IIII", 0xFFFFFFFF, 0, Function[1], Function[2])
                        Locations += struct.pack("<H", len(Expression)) + Expression + struct.pack("<II", 0, 0)
                        Out += struct.pack("<I", Offset)
                        continue
                Out += Info[Begin:Finish]
            if Children:
                Scopes.append((Tag, LowPc, HighPc))
        Moved[End - Unit] = len(Out) - Start
        for Position, Old in References:
            if Old not in Moved:
                raise DwarfError(f"a reference to 0x{Old:X} inside a unit does not meet an entry")
            struct.pack_into("<I", Out, Position, Moved[Old])
        struct.pack_into("<I", Out, Start, len(Out) - Start - 4)
        Unit = End
    Result = dict(Sections)
    Result[".debug_info"] = bytes(Out)
    if ".debug_loc" in Sections:
        Result[".debug_loc"] = bytes(Locations)
    return Result
