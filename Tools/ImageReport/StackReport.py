"""The stack report: the worst-case stack depth of DebugPrint and DebugAssert, and of DebugPrint with a
report made inside the format engine, each with its deepest path; the rules that leave out the calls that
cannot happen, with what the image shows of their premises; and, for comparison, the figure that counts
every call of the graph."""

from StackGraph import RETURN_ADDRESS, BuildCallGraph, Disassemble, ReadStackUsage
from StackRules import ENGINE_LIBRARY, REPORT, PremiseChecks, RuleTexts, Rules, SourceFacts

STACK_TARGET = 1024
SAFEGUARD = 4  # occurrences of one function on one path, against a cycle that the rules do not bound
NESTING_TEXTS = ("GuidText", "TimeText", "StatusText")  # the directive texts that format with the engine


class PathSearch:
    """Deepest paths through the call graph, following only the calls that the rules let happen on the
    path so far. Each step knows its caller and the engine call it runs in (see StackRules)."""

    def __init__(self, Functions, TheRules):
        self.Functions = Functions
        self.Rules = TheRules
        self.Unresolved = set()
        self.Safeguarded = set()
        self.EngineReports = set()  # (function, report text, its caller) of reports raised inside the engine

    def Deepest(self, Address, Want=None, Seen=None, Context=None, Caller=None, Via=None):
        """(depth from the entry's return address on, path) of the deepest path from Address; with Want,
        only paths on which Want(path) holds. A path is a list of (function, frame, bytes below its entry
        at the next call, note on that call)."""
        Seen = dict(Seen or {})
        Seen[Address] = Seen.get(Address, 0) + 1
        TheFunction = self.Functions[Address]
        Frame = TheFunction.Frame or 0
        Best = None
        Own = [(TheFunction, Frame, None, None)]
        if Want is None or Want(Own):
            Best = (RETURN_ADDRESS + Frame, Own)
        for Site in TheFunction.Calls:
            if Site.Callee not in self.Functions:
                self.Unresolved.add((TheFunction.Name, Site.Text))
                continue
            Callee = self.Functions[Site.Callee]
            if Seen.get(Site.Callee, 0) >= SAFEGUARD:
                self.Safeguarded.add(Callee.Name)
                continue
            Follows, Reports = self.Rules.Follows(TheFunction, Site, Callee, Caller, Context, Via)
            if not Follows:
                continue
            Note = None
            if Reports:
                Note = "report " + " or ".join(R or "(a text the scan cannot read)" for R in Reports)
                if Context is not None:
                    for Text in Reports:
                        self.EngineReports.add((TheFunction.Name, Text, Caller.Name if Caller else None))
            Inner = self.Rules.ContextFor(TheFunction, Site, Callee, Context)
            if getattr(Inner, "Formats", None) is not None and Inner is not Context and Note is None:
                Note = "format " + " or ".join('"' + F.replace("\n", "\\n") + '"' for F in Inner.Formats)
            Below = max(Site.Depth, Frame) if TheFunction.Unknown else Site.Depth
            Step = (TheFunction, Frame, Below, Note)
            Result = self.Deepest(Site.Callee, None if Want is None else (lambda Path, W=Want, S=Step: W([S] + Path)),
                                  Seen, Inner, TheFunction, Site)
            if Result is None:
                continue
            Candidate = (RETURN_ADDRESS + Below + Result[0], [Step] + Result[1])
            if Best is None or Candidate[0] > Best[0]:
                Best = Candidate
        return Best


class EveryCall:
    """Rules that let every call of the graph happen, each check fail from every caller; only the cycles
    are cut: a report at most once on a path, and one directive that formats through the engine per
    message. The figure of the graph without the code's facts, printed beside the exact one."""

    def __init__(self, Functions):
        self.Directives = {A for A, F in Functions.items() if F.Name in NESTING_TEXTS}
        self.Reports = {A for A, F in Functions.items() if F.Name == REPORT}

    def Follows(self, Function, Site, Callee, Caller, Context, Via=None):
        Count = Context or (0, 0)
        if Site.Callee in self.Reports:
            return Count[0] < 1, ["(any check)"]
        if Site.Callee in self.Directives:
            return Count[1] < 1, None
        return True, None

    def ContextFor(self, Function, Site, Callee, Context):
        Reports, Nested = Context or (0, 0)
        if Site.Callee in self.Reports:
            return (Reports + 1, 0)  # the report is a message of its own
        if Site.Callee in self.Directives:
            return (Reports, Nested + 1)
        return (Reports, Nested)


def PrintPath(Title, Result):
    Depth, Path = Result
    Verdict = "within" if Depth <= STACK_TARGET else "ABOVE"
    print(f"  {Title}: {Depth} bytes ({Verdict} the {STACK_TARGET}-byte target)")
    Running = 0
    for TheFunction, Frame, Below, Note in Path:
        Running += RETURN_ADDRESS
        Arguments = (Below - Frame) if Below is not None else 0
        Flags = []
        if TheFunction.Frame is None:
            Flags.append("no stack usage recorded")
        if TheFunction.Dynamic:
            Flags.append("dynamic frame")
        if TheFunction.Unknown:
            Flags.append("stack pointer not followed everywhere")
        Marks = f"  [{', '.join(Flags)}]" if Flags else ""
        Detail = f"frame {Frame}" + (f" + {Arguments} of arguments pushed for the next call" if Arguments else "")
        Call = f"; {Note}" if Note else ""
        print(f"    {Running:>6}  {TheFunction.Name}  ({TheFunction.Library}; return address 4 + {Detail}{Call}){Marks}")
        Running += Below if Below is not None else Frame
    print(f"    {Running:>6}  deepest point")
    Shares = {}
    for TheFunction, Frame, Below, _ in Path:
        Share = Shares.setdefault(TheFunction.Name, [0, 0])
        Share[0] += 1
        Share[1] += RETURN_ADDRESS + (Below if Below is not None else Frame)
    Largest = sorted(Shares.items(), key=lambda Item: -Item[1][1])[:4]
    print("    most of it: " + ", ".join(f"{Name} {Bytes}" + (f" ({Count} times)" if Count > 1 else "")
                                       for Name, (Count, Bytes) in Largest))


def ReportInsideTheEngine(Path):
    """A path on which the engine is running when DebugAssert is called."""
    Engine = next((I for I, Step in enumerate(Path) if Step[0].Library == ENGINE_LIBRARY), None)
    return Engine is not None and any(Step[0].Name == REPORT for Step in Path[Engine:])


def ReportAt(Function, Text, Caller):
    def Want(Path):
        return any(Step[0].Name == Function and Step[3] and Text in Step[3] and
                   (Caller is None or (Index > 0 and Path[Index - 1][0].Name == Caller))
                   for Index, Step in enumerate(Path))
    return Want


def StackReport(Maps, Options, TheImage):
    Usage = ReadStackUsage(Options.objects)
    Functions = BuildCallGraph(Maps, Disassemble(Options.objdump, Options.efi), Usage, TheImage)
    Facts = [Name for Name, _, _ in SourceFacts(Options.source)[0]] if Options.source else []
    TheRules = Rules(TheImage, Facts)
    Search = PathSearch(Functions, TheRules)
    Unbounded = PathSearch(Functions, EveryCall(Functions))
    ByName = {F.Name: F for F in Functions.values()}
    Problems, Broken = [], []
    Shown, Contradicted = PremiseChecks(Functions, TheImage, Options.source)
    Broken += Contradicted

    print("Worst-case stack depth, from the call's return address down, with the deepest path:")
    Roots = [("DebugPrint", "DebugPrint (a caller's format with any directive, Flags 0)", None),
             ("DebugAssert", "DebugAssert (its report format)", None),
             ("DebugPrint", "DebugPrint with a report made inside the format engine while it formats",
              ReportInsideTheEngine)]
    for Root, Title, Want in Roots:
        if Root not in ByName:
            print(f"  {Root}: not in the image")
            continue
        Result = Search.Deepest(ByName[Root].Address, Want)
        if Result is None:
            print(f"  {Title}: no such path in this image")
            continue
        PrintPath(Title, Result)
        Every = Unbounded.Deepest(ByName[Root].Address, Want)
        if Every is not None:
            print(f"    if every check could fail from every caller: {Every[0]} bytes")
        if Result[0] > STACK_TARGET:
            Problems.append(f"{Title} may use {Result[0]} bytes of stack")
        if Want is ReportInsideTheEngine:
            print("    reports that can be raised inside the engine, and the deepest path through each:")
            for Function, Text, Caller in sorted(Search.EngineReports, key=lambda R: (R[0], str(R[1]), str(R[2]))):
                Through = PathSearch(Functions, Rules(TheImage, Facts)).Deepest(ByName[Root].Address,
                                                                         ReportAt(Function, str(Text), Caller))
                Depth = f"{Through[0]} bytes" if Through else "no path"
                print(f"      {Function} {Text}" + (f", called by {Caller}" if Caller else "") + f": {Depth}")

    print()
    print("  Rules of the analysis (each rests on the fact of the code after the colon; a call that no rule")
    print("  leaves out is counted):")
    for Name, Rule, Fact, Checked in RuleTexts():
        Used = "" if Name in TheRules.Applied or Rule.endswith("can fail from every caller") else \
            "  [left out no call in this image]"
        Premise = f" [checked: {Checked}]" if Checked else " [not checked by the report]"
        print(f"    - {Rule}: {Fact}.{Premise}{Used}")
    print("  What the image shows of the premises:")
    for Line in Shown:
        print(f"    {Line}")
    if TheRules.Unclassified:
        print("  Checks that no rule names, counted as able to fail from every caller:")
        for Function, Text in sorted(TheRules.Unclassified, key=str):
            print(f"    {Function}: {Text or '(a report text the scan cannot read)'}")
    if Search.Safeguarded:
        Broken.append("recursion that the rules do not bound, cut at " + str(SAFEGUARD) + " calls deep: " +
                      ", ".join(sorted(Search.Safeguarded)))
    if Search.Unresolved:
        print("  Calls that the graph cannot follow (not counted):")
        for Name, Text in sorted(Search.Unresolved):
            print(f"    {Name}: {Text}")
    print("  (frame: the compiler's stack usage of the function, saved registers included; arguments pushed "
          "for a call are counted at that call)")
    return Problems, Broken
