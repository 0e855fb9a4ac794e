"""The rules of the stack report, general ones only: every call of the image's call graph can happen, with
the frame the compiler gives its function, and the only cycles are the two recursions that the module
allows, each bounded:

- the format engine calls itself, one level deep: a call back into a function of the engine while that
  function runs, on a way that stays inside the engine (the engine formats a status, a GUID or a time
  into its scratch buffer with one of its own fixed formats, which nest no further). At most one such
  call on any path.
- DebugAssert is entered from a check while the engine runs (a report raised inside the engine, which
  formats the report with the engine again). DebugAssert is entered at most once on any path: a report
  never raises another.

One level deep holds for both: the engine is never running more than twice at once, whether its second
run is its own nested call or the formatting of a report raised inside it (a nested call raises no
report, and a report's formatting does not nest the engine again). Where a path would start a third
run, the call that would start it counts only its callee's own frame. The report also gives the figure
with the two recursions composed (three runs at once), for comparison.

Any other cycle of the call graph fails the report, so that the figure never rests on a recursion that
nobody has bounded. Nothing here reads the source or depends on how a function is written."""

ENGINE_LIBRARY = "Library/BasePrintLib"
REPORT = "DebugAssert"

MAXIMUM_RUNS = 2  # the engine one level deep inside itself

RULE_TEXTS = [
    "every call in the image's call graph can happen, each function with the frame that the compiler "
    "reports for it (its -fstack-usage figure) and the arguments pushed at the call",
    "the engine calls itself at most once on a path: one call back into a running function of " +
    ENGINE_LIBRARY + " on a way that stays inside it (its nested call formats a fixed format of its own "
    "into its scratch buffer, which nests no further); where a path would nest it again, the call that "
    "starts the second nesting counts only its callee's own frame",
    "DebugAssert is entered at most once on a path (from a check inside the engine, or from any other "
    "check); a report raises no report",
    "one level deep for both: the engine runs at most twice at once on a path (its nested call raises no "
    "report, and a report's formatting does not nest the engine); the call that would start a third run "
    "counts only its callee's own frame",
    "any other cycle fails the report",
]


class PathState:
    """What one path has used of the two allowed recursions. Nesting is 0 before the engine's call of
    itself, 1 on the way into it (a call that can only lead back into the running engine), 2 once the
    running engine has been entered again; Runs counts the engine's runs on the path (entries into it
    from outside and its call of itself)."""

    __slots__ = ("Nesting", "Reports", "Runs")

    def __init__(self, Nesting=0, Reports=0, Runs=0):
        self.Nesting, self.Reports, self.Runs = Nesting, Reports, Runs


FOLLOW, LEAF, SKIP = "follow", "leaf", "skip"


class Rules:
    """Decides, for a call on a path, whether it is followed (FOLLOW), counted with its callee's own frame
    only (LEAF: the callee may run, but any further nesting may not) or left out (SKIP). Path is the list
    of functions from the root down to the caller (the caller last)."""

    def __init__(self, MaximumRuns=MAXIMUM_RUNS):
        self.Cycles = set()  # (caller, callee) of every cycle outside the allowed recursions
        self.Memo = {}
        self.MaximumRuns = MaximumRuns

    @staticmethod
    def InEngine(Function):
        return Function.Library == ENGINE_LIBRARY

    def LeadsOnlyBack(self, Function, Running, Seen=()):
        """Whether every call of an engine function leads, through the engine, back into a running
        function: the function is a way into the engine's call of itself and nothing else."""
        Key = (Function.Address, Running)
        if Key in self.Memo:
            return self.Memo[Key]
        Callees = [self.Functions.get(Site.Callee) for Site in Function.Calls]
        Result = bool(Callees) and Function.Address not in Seen and all(
            Callee is not None and self.InEngine(Callee) and
            (Callee.Address in Running or self.LeadsOnlyBack(Callee, Running, Seen + (Function.Address,)))
            for Callee in Callees)
        self.Memo[Key] = Result
        return Result

    def Follow(self, Path, Callee, State, Tail=False):
        """(FOLLOW, LEAF or SKIP, the path's state below the call); Tail for a tail call, which goes on
        in the caller's place."""
        if Callee.Name == REPORT:
            if State.Reports >= 1:
                return SKIP, State  # a report raises no report
            return FOLLOW, PathState(State.Nesting, State.Reports + 1, State.Runs)
        Reports = [Index for Index, Function in enumerate(Path) if Function.Name == REPORT]
        Segment = Path[Reports[-1] + 1:] if Reports else Path
        if not self.InEngine(Callee) or not self.InEngine(Path[-1]):
            if Callee in Segment:
                self.Cycles.add((Path[-1].Name, Callee.Name))
                return SKIP, State
            if not self.InEngine(Callee):
                # Not running, or running only beneath the report: the report's formatting may reach
                # again what the check that raised it was called from.
                return FOLLOW, State
            # A run of the engine from outside it: a caller's message, or a report's.
            if State.Runs >= self.MaximumRuns:
                return LEAF, State
            return FOLLOW, PathState(State.Nesting, State.Reports, State.Runs + 1)
        Run = []  # the engine functions running at the end of the segment
        for Function in reversed(Segment):
            if not self.InEngine(Function):
                break
            Run.insert(0, Function)
        if Callee in Segment:
            Cycle = Segment[Segment.index(Callee):]
            if not all(self.InEngine(Function) for Function in Cycle):
                self.Cycles.add((Path[-1].Name, Callee.Name))
                return SKIP, State
            if State.Nesting == 1:
                return FOLLOW, PathState(2, State.Reports, State.Runs)  # the nested call enters the engine
            if State.Nesting == 2 and Tail and Segment.count(Path[-1]) == 2 and Segment.count(Callee) == 1:
                # The nested call going on by a tail call from the function it entered: the same run.
                return FOLLOW, State
            if State.Nesting == 2 or State.Runs >= self.MaximumRuns:
                return LEAF, State  # the nested call nests no further
            return FOLLOW, PathState(2, State.Reports, State.Runs + 1)
        if self.LeadsOnlyBack(Callee, frozenset(Function.Address for Function in Run)):
            if State.Nesting == 1:
                return FOLLOW, State
            if State.Nesting == 2 or State.Runs >= self.MaximumRuns:
                return LEAF, State
            return FOLLOW, PathState(1, State.Reports, State.Runs + 1)
        return FOLLOW, State
