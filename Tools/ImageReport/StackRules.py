"""The rules of the stack report, general ones only: every call of the image's call graph can happen, with
the frame the compiler gives its function, and the only cycles are the two recursions that the module
allows, each bounded:

- the format engine calls itself, one level deep: a call back into a function of the engine while that
  function runs, on a way that stays inside the engine (the engine formats a status, a GUID or a time
  into its scratch buffer with one of its own fixed formats, which nest no further). At most one such
  call on any path; a second call back into a running engine function is not followed.
- DebugAssert is entered from a check while the engine runs (a report raised inside the engine, which
  formats the report with the engine again). DebugAssert is entered at most once on any path: a report
  never raises another.

Any other cycle of the call graph fails the report, so that the figure never rests on a recursion that
nobody has bounded. Nothing here reads the source or depends on how a function is written."""

ENGINE_LIBRARY = "Library/BasePrintLib"
REPORT = "DebugAssert"

RULE_TEXTS = [
    "every call in the image's call graph can happen, each function with the frame that the compiler "
    "reports for it (its -fstack-usage figure) and the arguments pushed at the call",
    "the engine calls itself at most once on a path: one call back into a running function of " +
    ENGINE_LIBRARY + " on a way that stays inside it (its nested call formats a fixed format of its own "
    "into its scratch buffer, which nests no further)",
    "DebugAssert is entered at most once on a path (from a check inside the engine, or from any other "
    "check); a report raises no report",
    "any other cycle fails the report",
]


class PathState:
    """What one path has used of the two allowed recursions."""

    __slots__ = ("EngineSelfCalls", "Reports")

    def __init__(self, EngineSelfCalls=0, Reports=0):
        self.EngineSelfCalls, self.Reports = EngineSelfCalls, Reports


class Rules:
    """Decides, for a call on a path, whether it is followed. Path is the list of functions from the root
    down to the caller (the caller last)."""

    def __init__(self):
        self.Cycles = set()  # (caller, callee) of every cycle outside the allowed recursions

    @staticmethod
    def InEngine(Function):
        return Function.Library == ENGINE_LIBRARY

    def Follow(self, Path, Callee, State):
        """(follow the call?, the path's state below it)."""
        if Callee.Name == REPORT:
            if State.Reports >= 1:
                return False, State  # a report raises no report
            return True, PathState(State.EngineSelfCalls, State.Reports + 1)
        Reports = [Index for Index, Function in enumerate(Path) if Function.Name == REPORT]
        Segment = Path[Reports[-1] + 1:] if Reports else Path
        if Callee not in Segment:
            # Not running, or running only beneath the report: the report formats its text with the
            # engine, which may reach again what the check that raised it was called from.
            return True, State
        Cycle = Segment[Segment.index(Callee):]
        if all(self.InEngine(Function) for Function in Cycle):
            if State.EngineSelfCalls >= 1:
                return False, State  # the nested call nests no further
            return True, PathState(State.EngineSelfCalls + 1, State.Reports)
        self.Cycles.add((Path[-1].Name, Callee.Name))
        return False, State
