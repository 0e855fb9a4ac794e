"""The rules by which the stack report leaves out calls that cannot happen, each resting on a fact of the
module's code, and the checks that the image still shows each fact where the disassembly can show it.

The search carries, for every engine call on a path, what is known of it (an ENGINE_CALL): who made it,
the flags it passes and, when the format is a string constant of the image, that format. The rules below
read it: the engine reaches the text routine of a directive only when the format can hold that directive,
a check counts as able to fail only where its condition can be false for the arguments that arrive there.
Anything the rules do not name is counted as the code allows it, so a change of the code that the rules
miss makes the figure larger, never smaller; a rule whose premise the image no longer shows fails the
report."""

from collections import namedtuple

ENGINE_LIBRARY = "Library/BasePrintLib"
REPORT = "DebugAssert"

# The engine's public entries with the argument positions of their flags and format (FormatText has no
# flags: it passes 0). Each hands its flags and format on unchanged to the steps of the call.
FLAGS_ZERO = "0"
ENGINE_ENTRIES = {"FormatToBuffer": (2, 3), "FormatTextWithFlags": (2, 3), "FormatText": (FLAGS_ZERO, 2)}
# The internal steps of one call (the checks at its start, the two scans): the compiler may pass their
# first arguments in registers, so they take the call they run in from the entry that calls them.
ENGINE_STEPS = ("CheckedFormatToBuffer", "ScanNarrowFormat", "ScanFormatInAnyMode")
# Nested calls of the engine go through these.
ENGINE_WRAPPERS = ("FormatText", "FormatTextWithFlags")
# A check rule for this function covers the engine's checks at the start of a call, wherever they stand.
START_OF_CALL = "the engine's start of call"

# The text routine of each directive; the others (%a, %s, %S, %c, line ends, '%') call none.
DIRECTIVE_TEXTS = {"NumberText": "duxXp", "GuidText": "g", "TimeText": "t", "StatusText": "r"}
DIRECTIVE_FLAGS = "-+ ,lL.*0123456789"
# The directives whose text the engine formats with a nested call of its own.
NESTING_DIRECTIVES = "gtr"

# Premises that only the source shows: (rule, file in the repository, the text the rule rests on).
SOURCE_PREMISES = [
    ("checked call", "Library/BasePrintLib/PrintLibInternal.cpp",
     "if ((Flags & FMT_CALLER_MODES) == 0 && BufferSize != 0 && Buffer != nullptr && Format != nullptr) {"),
]

# What the start of an engine call (its entry, CheckedFormatToBuffer) calls only when the flags hold a caller
# mode (16-bit format or output, count only).
CALLER_MODE_CALLEES = ("StrnLenS", "ScanFormatInAnyMode")

# The callers that pass an array of their own as the engine's buffer.
OWN_BUFFER_ORIGINS = ("DebugPrint", "DebugAssert", "GuidText", "TimeText", "StatusText")


class ENGINE_CALL(namedtuple("ENGINE_CALL", "Origin Formats Flags")):
    """Origin: the function that called the engine; Formats: the format strings it can pass, None for a
    format from its own caller; Flags: the flag values it can pass, None when not constant."""

    @property
    def FlagsZero(self):
        return self.Flags == frozenset([0])


def Directives(Format):
    """The directive characters of an 8-bit format with the flag characters before each, as the engine
    parses them."""
    Found = []
    Index = 0
    while Index < len(Format):
        if Format[Index] != "%":
            Index += 1
            continue
        Index += 1
        Start = Index
        while Index < len(Format) and Format[Index] in DIRECTIVE_FLAGS:
            Index += 1
        if Index < len(Format):
            Found.append((Format[Index], Format[Start:Index]))
        Index += 1
    return Found


def TemplateBase(Name):
    """A function's name without its template arguments."""
    return Name.split("<", 1)[0]


def BaseName(Name):
    """A member function's name without its class."""
    return Name.rsplit("::", 1)[-1]


def FormatsMayHold(Context, Characters, Flags=None):
    """Whether the engine call may meet one of the directive characters (with one of the flag characters,
    if given): always for a format that is not a constant."""
    if Context is None or Context.Formats is None:
        return True
    return any(D in Characters and (Flags is None or any(F in Flags for F in Before))
               for Format in Context.Formats for D, Before in Directives(Format))


class CheckRule:
    """A check (the function it stands in and its report text) with the callers for which it holds."""

    def __init__(self, Function, Description, Holds, Fact, CanFail=False):
        self.Function, self.Description, self.Holds, self.Fact = Function, Description, Holds, Fact
        self.CanFail = CanFail  # a check that the rules name only to say that it can fail


CHECK_RULES = [
    CheckRule("DebugPrint", "Format != ((void *) 0)", lambda Caller, Context, Via: False,
              "DebugPrint's caller may pass a null format; the report comes before the engine runs",
              CanFail=True),
    CheckRule(START_OF_CALL, "(Buffer != ((void *) 0))",
              lambda Caller, Context, Via: Context is not None and Context.Origin in OWN_BUFFER_ORIGINS,
              "every engine call of DebugPrint, DebugAssert and the GUID, time and status texts passes an "
              "array of the caller's own (a 256-byte message buffer, the engine's 38-byte scratch), never null"),
    CheckRule(START_OF_CALL, "(Format != ((void *) 0))",
              lambda Caller, Context, Via: Context is not None and Context.Formats is not None,
              "a format that is a string constant of the image is not null; DebugPrint's caller may pass a "
              "null format, which DebugPrint's own check reports first and the engine then refuses"),
    CheckRule(START_OF_CALL, "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))",
              lambda Caller, Context, Via: Context is not None and Context.FlagsZero,
              "the length limit of a 16-bit output is checked only when Flags asks for 16-bit output"),
    CheckRule(START_OF_CALL,
              "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
              "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))",
              lambda Caller, Context, Via: Context is not None and Context.FlagsZero,
              "the length limit of a 16-bit format is checked only when Flags says the format is 16-bit"),
    CheckRule("DivU64x32Remainder", "Divisor != 0",
              lambda Caller, Context, Via: Via is not None and bool(Via.Constants(2)) and 0 not in Via.Constants(2),
              "a caller that passes a divisor constant other than 0 (the engine's digit loops do) never meets "
              "it"),
    CheckRule("ReadUnalignedUint32", "Buffer != ((void *) 0)",
              lambda Caller, Context, Via: Caller is not None and Caller.Name == "GuidText",
              "GuidText reads the first field at the GUID's own address, after it has printed a null GUID "
              "as a placeholder"),
    CheckRule("ReadUnalignedUint16", "Buffer != ((void *) 0)",
              lambda Caller, Context, Via: Caller is not None and Caller.Name == "TimeText",
              "TimeText reads the year at the record's own address, after it has printed a null record as a "
              "placeholder (from GuidText the check can fail: it reads at GUID + 4 and GUID + 6, which are "
              "null for a GUID at 0xFFFFFFFC or 0xFFFFFFFA)"),
    CheckRule("AsciiStrLen", "String != ((void *) 0)",
              lambda Caller, Context, Via: Caller is not None and Caller.Name in ("WriteToSinks", "DebugPrint", "DebugAssert"),
              "WriteToSinks (in DebugPrint and DebugAssert) measures the message buffer of DebugPrint or "
              "DebugAssert, an array of their own"),
]


class Rules:
    """The edges that the search follows, and the engine call that each edge starts or continues."""

    def __init__(self, Image, SourceFacts=()):
        self.Image = Image
        self.SourceFacts = set(SourceFacts)  # the rules whose source premise the report found
        self.Checks = {(R.Function, R.Description): R for R in CHECK_RULES}
        self.Unclassified = set()  # (function, report text or None) of checks that no rule names
        self.Applied = set()  # names of the rules that left out at least one edge

    def RuleFor(self, Function, Text):
        Rule = self.Checks.get((Function.Name, Text))
        if Rule is None and Function.Library == ENGINE_LIBRARY:
            Rule = self.Checks.get((START_OF_CALL, Text))
        return Rule

    def Strings(self, Values):
        """The strings at the given addresses, or None when one of them is not a string of the image."""
        if Values is None:
            return None
        Texts = [self.Image.String(V) for V in Values]
        return None if any(T is None for T in Texts) else tuple(sorted(Texts))

    def ReportTexts(self, Site):
        Texts = self.Strings(Site.Constants(2))
        return Texts if Texts is not None else (None,)

    def FailingChecks(self, Function, Site, Caller, Context, Via):
        """The report texts of the checks that lead to this call of DebugAssert and can fail here."""
        Failing = []
        for Text in self.ReportTexts(Site):
            Rule = self.RuleFor(Function, Text)
            if Rule is None:
                self.Unclassified.add((Function.Name, Text))
                Failing.append(Text)
            elif not Rule.Holds(Caller, Context, Via):
                Failing.append(Text)
            else:
                self.Applied.add(f"check {Rule.Function} {Rule.Description}")
        return Failing

    def Follows(self, Function, Site, Callee, Caller, Context, Via=None):
        """Whether the call can happen on this path (Via: the call that entered Function); with the report
        texts when it is a report."""
        if Callee.Name == REPORT:
            Failing = self.FailingChecks(Function, Site, Caller, Context, Via)
            return bool(Failing), Failing
        if (Function.Name in ENGINE_ENTRIES or Function.Name == "CheckedFormatToBuffer") and \
                Callee.Name in CALLER_MODE_CALLEES:
            if Context is not None and Context.FlagsZero:
                self.Applied.add("flags")
                return False, None
        if Function.Name == "CheckedFormatToBuffer" and Callee.Name in ENGINE_STEPS and \
                "checked call" in self.SourceFacts and Context is not None and Context.FlagsZero:
            self.Applied.add("checked call")
            return False, None
        Text = TemplateBase(Callee.Name)
        if Function.Library == ENGINE_LIBRARY and Text in DIRECTIVE_TEXTS:
            if not FormatsMayHold(Context, DIRECTIVE_TEXTS[Text]):
                self.Applied.add("fixed formats")
                return False, None
        if Function.Library == ENGINE_LIBRARY and Function.Name not in ENGINE_ENTRIES and \
                Function.Name not in ENGINE_STEPS and Callee.Name in ENGINE_WRAPPERS and not FormatsMayHold(Context, NESTING_DIRECTIVES):
            self.Applied.add("fixed formats")
            return False, None  # a text of %g, %t or %r that the scan builds itself
        if Function.Library == ENGINE_LIBRARY and BaseName(Callee.Name) == "WriteGroupedDigits":
            if not FormatsMayHold(Context, DIRECTIVE_TEXTS["NumberText"], ","):
                self.Applied.add("grouping")
                return False, None
        if Function.Library == ENGINE_LIBRARY and (Callee.Name == "DivU64x32Remainder" or
                                                   (Text == "NumberText" and "__int64" in Callee.Name)):
            if not FormatsMayHold(Context, DIRECTIVE_TEXTS["NumberText"], "lL"):
                self.Applied.add("32-bit numbers")
                return False, None
        return True, None

    def ContextFor(self, Function, Site, Callee, Context):
        """The engine call that the callee runs in."""
        if Callee.Name == REPORT:
            return None  # a report is a message of its own
        if Callee.Name not in ENGINE_ENTRIES:
            return Context
        FlagsIndex, FormatIndex = ENGINE_ENTRIES[Callee.Name]
        Wrapper = (Function.Name in ENGINE_ENTRIES or Function.Name in ENGINE_STEPS) and Context is not None
        Flags = frozenset([0]) if FlagsIndex == FLAGS_ZERO else Site.Constants(FlagsIndex)
        Formats = self.Strings(Site.Constants(FormatIndex))
        if Wrapper:
            return ENGINE_CALL(Context.Origin, Formats if Formats is not None else Context.Formats,
                               Flags if Flags is not None else Context.Flags)
        return ENGINE_CALL(Function.Name, Formats, Flags)


def FormatSummary(Format):
    Shown = Format.replace("\n", "\\n")
    return f'"{Shown}"'


# What the report checks of each rule's premise (the rest of each fact is read from the code, not checked).
PREMISE_CHECKED = {
    "flags": "the Flags of DebugPrint's call and of every nested call, in the image",
    "checked call": "the common call's guard, in the source",
    "fixed formats": "the format of every nested call, a string of the image, and who calls the text routines",
    "32-bit numbers": "no nested format has an 'l' or 'L', in the image",
    "check": "the check is in the image with this report text",
    "check DivU64x32Remainder Divisor != 0": "the divisor that each call passes, a constant in the image",
}


def RuleTexts():
    """The rules, as the report prints them: (name, the rule, the code fact it rests on, what of it the
    report checks)."""
    Texts = [
        ("flags", "at the start of an engine call whose Flags are 0, neither StrnLenS nor the scan of the other "
         "modes is called",
         "the start of a call measures a 16-bit format with StrnLenS, and leaves the narrow scan, only for the "
         "caller modes in Flags, and its entries hand their Flags on unchanged; DebugPrint passes 0, "
         "FormatText passes 0, and each nested FormatTextWithFlags call passes 0"),
        ("checked call", "an engine call whose Flags are 0 scans only from its entry, never from "
         "CheckedFormatToBuffer",
         "the entries send a call without caller modes, with a buffer of some size and a format, straight to "
         "the scan; CheckedFormatToBuffer gets the others, and with Flags 0 refuses each of them before any "
         "scan"),
        ("fixed formats", "an engine call with a constant format reaches the text routine of a directive "
         "only if that format holds the directive",
         "the scan calls NumberText for %d %u %x %X %p, GuidText for %g, TimeText for %t, StatusText for %r, "
         "and no routine for %a %s %c, and makes a nested engine call only for %g, %t and %r; the nested calls (%r's hexadecimal status, %g, %t) and DebugAssert "
         "pass formats of the image, and FormatText and FormatTextWithFlags hand theirs on unchanged"),
        ("32-bit numbers", "the engine calls DivU64x32Remainder and the 64-bit NumberText only for a format "
         "that has an 'l' or 'L' number directive",
         "the scan takes the 64-bit NumberText only for FMT_VALUE_64, which only 'l' and 'L' set (and %p "
         "clears); a 32-bit number takes 32-bit arithmetic all the way, and only the digits of a value with "
         "an upper half take the long division"),
        ("grouping", "the engine calls WriteGroupedDigits only for a format that has a number directive with "
         "the ',' flag",
         "WriteItem groups digits only for an item with FMT_GROUP_COMMA, which only the ',' flag sets"),
    ]
    Texts = [(Name, Rule, Fact, PREMISE_CHECKED.get(Name)) for Name, Rule, Fact in Texts]
    for Rule in CHECK_RULES:
        What = "can fail from every caller" if Rule.CanFail else "holds for the callers named"
        Texts.append((f"check {Rule.Function} {Rule.Description}",
                      f"the check {Rule.Description} of {Rule.Function} {What}", Rule.Fact,
                      PREMISE_CHECKED.get(f"check {Rule.Function} {Rule.Description}", PREMISE_CHECKED["check"])))
    return Texts


def LibraryNamed(Functions, Name):
    return next((F.Library for F in Functions.values() if F.Name == Name), None)


def CallersOf(Functions, Name):
    """(calling function, call site) of every direct call or tail jump to the named function."""
    Targets = {A for A, F in Functions.items() if F.Name == Name}
    return [(F, S) for F in Functions.values() for S in F.Calls if S.Callee in Targets]


def SourceFacts(SourceDirectory):
    """The rules whose premise the source shows, and the premises that it no longer shows."""
    Found, Missing = [], []
    for Name, Path, Text in SOURCE_PREMISES:
        try:
            with open(f"{SourceDirectory}/{Path}") as File:
                Holds = Text in File.read()
        except OSError:
            Holds = False
        (Found if Holds else Missing).append((Name, Path, Text))
    return Found, Missing


def PremiseChecks(Functions, Image, SourceDirectory=None):
    """What the image (and the source, for what only the source shows) says of the rules' premises: lines
    to print, and the premises it contradicts."""
    TheRules = Rules(Image)
    Shown, Broken = [], []
    if SourceDirectory is None:
        Shown.append("no source given: the rules that rest on the source are not applied")
    else:
        Found, Missing = SourceFacts(SourceDirectory)
        for Name, Path, Text in Found:
            Shown.append(f"{Path} reads: {Text}")
        for Name, Path, Text in Missing:
            Broken.append(f"{Path} no longer reads: {Text}")

    # The nested calls: every call of FormatText or FormatTextWithFlags, and every call of an entry from
    # an engine routine that is not itself an entry, passes Flags 0 and a constant format of numbers and %a.
    for Entry, (FlagsIndex, FormatIndex) in ENGINE_ENTRIES.items():
        for Caller, Site in CallersOf(Functions, Entry):
            InEngine = Caller.Library == ENGINE_LIBRARY
            if Entry not in ENGINE_WRAPPERS and not (InEngine and Caller.Name not in tuple(ENGINE_ENTRIES) + ENGINE_STEPS):
                continue
            if Entry == "FormatTextWithFlags" and not InEngine:
                Broken.append(f"{Caller.Name} calls FormatTextWithFlags, which only the engine's own routines should")
            if Entry == "FormatText" and not InEngine and Caller.Name != REPORT:
                Broken.append(f"{Caller.Name} calls FormatText, which only DebugAssert should")
            Formats = TheRules.Strings(Site.Constants(FormatIndex))
            Flags = Site.Constants(FlagsIndex) if FlagsIndex != FLAGS_ZERO else frozenset([0])
            Size = Site.Constants(1)
            if Formats is None:
                Broken.append(f"{Caller.Name} calls {Entry} at 0x{Site.Address:X} with a format that is not a "
                              f"string constant of the image")
                continue
            if Flags != frozenset([0]):
                Broken.append(f"{Caller.Name} calls {Entry} at 0x{Site.Address:X} with Flags that are not 0")
            SizeText = f", {'/'.join(str(V) for V in sorted(Size))}-byte buffer" if Size else ""
            Shown.append(f"{Caller.Name} -> {Entry}: {' or '.join(FormatSummary(F) for F in Formats)}, "
                         f"Flags 0{SizeText}")
            for Format in Formats:
                Found = Directives(Format)
                Long = [D for D, Before in Found if "l" in Before or "L" in Before]
                if any(D in NESTING_DIRECTIVES for D, _ in Found) or Long:
                    Broken.append(f"the format {FormatSummary(Format)} of {Caller.Name} holds a %g, %t, %r or "
                                  f"a 64-bit number, which the rules take as absent")
    # The flags that DebugPrint passes (and FormatText, where it calls a public entry).
    for Caller, Site, Entry in [(F, S, E) for E in ENGINE_ENTRIES for F, S in CallersOf(Functions, E)
                                if F.Name in ("DebugPrint", "FormatText") and ENGINE_ENTRIES[E][0] != FLAGS_ZERO]:
        if Site.Constants(ENGINE_ENTRIES[Entry][0]) != frozenset([0]):
            Broken.append(f"{Caller.Name} calls {Entry} at 0x{Site.Address:X} with Flags that are not 0")
        else:
            Shown.append(f"{Caller.Name} -> {Entry}: Flags 0")

    Instances = sorted({F.Name for F in Functions.values() if TemplateBase(F.Name) in DIRECTIVE_TEXTS})
    for Callee, Allowed in [(N, None) for N in tuple(Instances) + ENGINE_STEPS] + \
            [("WriteToSinks", ("DebugPrint", "DebugAssert"))]:
        Callers = sorted({F.Name for F, _ in CallersOf(Functions, Callee)})
        Strangers = [C for C in Callers
                     if (LibraryNamed(Functions, C) != ENGINE_LIBRARY if Allowed is None else C not in Allowed)]
        if Strangers:
            Broken.append(f"{Callee} is called by {', '.join(Strangers)}, which the rules do not expect")
        elif Callers:
            Shown.append(f"{Callee} is called only by {', '.join(Callers)}")

    Sites = {}
    for Caller, Site in CallersOf(Functions, REPORT):
        for Text in TheRules.ReportTexts(Site):
            Sites.setdefault((Caller.Name, Text), Caller)
    for Rule in CHECK_RULES:
        Present = [Name for (Name, Text), Caller in Sites.items() if Text == Rule.Description and
                   (Name == Rule.Function or (Rule.Function == START_OF_CALL and Caller.Library == ENGINE_LIBRARY))]
        if not Present:
            Broken.append(f"no check {Rule.Description} reports from {Rule.Function} in the image")
    Engine = {}
    for (Name, Text), Caller in Sites.items():
        if Caller.Library != ENGINE_LIBRARY:
            continue
        Engine.setdefault(Name, []).append(Text or "(a report text the scan cannot read)")
        if TheRules.RuleFor(Caller, Text) is None:
            Broken.append(f"the engine's check {Text} in {Name} is named by no rule")
    for Name, Texts in sorted(Engine.items()):
        Shown.append(f"the engine's checks in {Name}: " + "; ".join(sorted(Texts)))
    return Shown, Broken
