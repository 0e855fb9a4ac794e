"""The stack report: the worst-case stack depth of DebugPrint and DebugAssert, and of DebugPrint with a
report made inside the format engine, each with its deepest path, from the compiler's frames and the
call graph of the linked image under the general rules of StackRules.py."""

from StackGraph import RETURN_ADDRESS, BuildCallGraph, Disassemble, ReadStackUsage
from StackRules import ENGINE_LIBRARY, FOLLOW, LEAF, MAXIMUM_RUNS, REPORT, RULE_TEXTS, PathState, Rules

STACK_TARGET = 1024


class PathSearch:
    """Deepest paths through the call graph, following each call that the rules let happen on the path
    so far."""

    def __init__(self, Functions, TheRules):
        self.Functions = Functions
        self.Rules = TheRules
        self.Unresolved = set()  # (function, call) that the graph cannot follow
        self.NoFrame = set()  # functions reached whose frame the compiler did not report

    def Deepest(self, Function, Want=None, Path=(), State=PathState()):
        """(depth from the entry's return address on, steps) of the deepest path from Function; with
        Want, only paths on which Want(path so far and below) holds. A step is (function, frame, bytes
        below its entry at the next call)."""
        Path = Path + (Function,)
        if Function.Frame is None:
            self.NoFrame.add(Function.Name)
        Frame = Function.Frame or 0
        Best = None
        if Want is None or Want(Path):
            Best = (RETURN_ADDRESS + Frame, [(Function, Frame, None)])
        for Site in Function.Calls:
            Callee = self.Functions.get(Site.Callee)
            if Callee is None:
                self.Unresolved.add((Function.Name, Site.Text))
                continue
            Mode, Inner = self.Rules.Follow(list(Path), Callee, State, Site.Text.startswith("tail"))
            if Mode == LEAF:
                Own = Path + (Callee,)
                Result = (RETURN_ADDRESS + (Callee.Frame or 0), [(Callee, Callee.Frame or 0, None)]) \
                    if Want is None or Want(Own) else None
            elif Mode == FOLLOW:
                Result = self.Deepest(Callee, Want, Path, Inner)
            else:
                continue
            if Result is None:
                continue
            Below = max(Site.Depth, Frame) if Function.Unknown else Site.Depth
            Candidate = (RETURN_ADDRESS + Below + Result[0], [(Function, Frame, Below)] + Result[1])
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
        Marks = f"  [{', '.join(Flags)}]" if Flags else ""
        Detail = f"frame {Frame}" + (f" + {Arguments} of arguments pushed for the next call" if Arguments else "")
        print(f"    {Running:>6}  {TheFunction.Name}  ({TheFunction.Library}; return address 4 + {Detail}){Marks}")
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


def ReportInsideTheEngine(Path):
    """A path on which the engine is running when DebugAssert is called."""
    Engine = next((I for I, Function in enumerate(Path) if Function.Library == ENGINE_LIBRARY), None)
    return Engine is not None and any(Function.Name == REPORT for Function in Path[Engine:])


def Analyse(Functions, Roots, MaximumRuns=None):
    """The deepest path of each root (name, title, want) and what the search met: (results, rules,
    search), results being (title, result or None)."""
    TheRules = Rules() if MaximumRuns is None else Rules(MaximumRuns)
    TheRules.Functions = Functions
    Search = PathSearch(Functions, TheRules)
    ByName = {F.Name: F for F in Functions.values()}
    Results = []
    for Root, Title, Want in Roots:
        # A root that is DebugAssert is its path's one report.
        State = PathState(0, 1 if Root == REPORT else 0)
        Results.append((Root, Title, Search.Deepest(ByName[Root], Want, (), State) if Root in ByName else None))
    return Results, TheRules, Search


def StackReport(Maps, Options, TheImage):
    Usage = ReadStackUsage(Options.objects)
    Functions = BuildCallGraph(Maps, Disassemble(Options.objdump, Options.efi), Usage, TheImage)
    Roots = [("DebugPrint", "DebugPrint (a caller's format with any directive)", None),
             ("DebugAssert", "DebugAssert", None),
             ("DebugPrint", "DebugPrint with a report made inside the format engine while it formats",
              ReportInsideTheEngine)]
    Results, TheRules, Search = Analyse(Functions, Roots)
    Composed, _, _ = Analyse(Functions, Roots, MAXIMUM_RUNS + 1)
    Problems, Broken = [], []

    print("Worst-case stack depth, from the call's return address down, with the deepest path:")
    for Root, Title, Result in Results:
        if Result is None:
            print(f"  {Title}: no such path in this image")
            Broken.append(f"{Root}: no path to measure")
            continue
        PrintPath(Title, Result)
        Other = next(R for Name, T, R in Composed if T == Title)
        if Other is not None:
            print(f"    with the two recursions composed (the engine running three times at once): {Other[0]} bytes "
                  f"({Other[0] - Result[0]:+d})")
        if Result[0] > STACK_TARGET:
            Problems.append(f"{Title} may use {Result[0]} bytes of stack")
    print()
    print("  Rules of the analysis:")
    for Text in RULE_TEXTS:
        print(f"    - {Text}")
    print("  (frame: the compiler's stack usage of the function, saved registers included; arguments pushed "
          "for a call are counted at that call)")
    for Caller, Callee in sorted(TheRules.Cycles):
        Broken.append(f"a cycle that no rule bounds: {Caller} calls {Callee}, which is already running")
    for Name, Text in sorted(Search.Unresolved):
        Broken.append(f"a call that the graph cannot follow, on a measured path: {Name}: {Text}")
    for Name in sorted(Search.NoFrame):
        Broken.append(f"a function on a measured path without a frame from the compiler: {Name}")
    return Problems, Broken
