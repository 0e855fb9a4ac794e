#!/usr/bin/env python3
"""Tests of the stack analysis: on small call graphs whose deepest paths are known, the two allowed
recursions are followed and bounded and any other cycle fails the report; then the report on the image as
built. Takes the arguments of ImageReport.py."""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from StackGraph import CallSite, Function, ScanUntilSettled  # noqa: E402
from StackReport import Analyse, ReportInsideTheEngine  # noqa: E402
from StackRules import ENGINE_LIBRARY  # noqa: E402

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ImageReport.py")


class Graph:
    """Functions by name, each with a frame; Call(A, B, Depth) adds a call of B from A at Depth bytes
    below A's entry."""

    def __init__(self):
        self.Functions = {}

    def Add(self, Name, Frame, Library="Library/Other"):
        TheFunction = Function(len(self.Functions) * 16, 16, [Name], Library)
        TheFunction.Frame = Frame
        self.Functions[TheFunction.Address] = TheFunction
        return TheFunction

    def Call(self, Caller, Callee, Depth):
        Caller.Calls.append(CallSite(0, Depth, Callee.Address, f"calll {Callee.Name}", []))


def EngineGraph():
    """DebugPrint -> the engine, which nests once through a directive text and reports through a check;
    DebugAssert formats its report with the engine."""
    G = Graph()
    Print = G.Add("DebugPrint", 100)
    Assert = G.Add("DebugAssert", 90)
    Entry = G.Add("FormatToBuffer", 40, ENGINE_LIBRARY)
    Text = G.Add("FormatText", 4, ENGINE_LIBRARY)
    Nested = G.Add("FormatTextWithFlags", 8, ENGINE_LIBRARY)
    Guid = G.Add("GuidText", 12, ENGINE_LIBRARY)
    Read = G.Add("ReadUnalignedUint16", 0)
    Sinks = G.Add("WriteToSinks", 20)
    G.Call(Print, Entry, 120)
    G.Call(Print, Sinks, 104)
    G.Call(Print, Assert, 112)
    G.Call(Assert, Text, 110)
    G.Call(Assert, Sinks, 94)
    G.Call(Text, Entry, 24)
    G.Call(Nested, Entry, 28)
    G.Call(Entry, Guid, 48)
    G.Call(Entry, Assert, 52)
    G.Call(Guid, Nested, 72)
    G.Call(Guid, Read, 16)
    G.Call(Read, Assert, 12)
    return G


def Check(What, Condition, Detail, Failures):
    if Condition:
        print(f"ok   {What}")
    else:
        Failures.append(f"{What}: {Detail}")


def Depth(G, Root, Want=None):
    Results, Rules, Search = Analyse(G.Functions, [(Root, Root, Want)])
    Result = Results[0][2]
    return (Result[0] if Result else None), [F.Name for F, _, _ in Result[1]] if Result else [], Rules


def main():
    Failures = []

    G = EngineGraph()
    Bytes, Path, Rules = Depth(G, "DebugPrint")
    # DebugPrint 4+120, the engine 4+48, GuidText 4+16, ReadUnalignedUint16 4+12, DebugAssert 4+110,
    # FormatText 4+24, the engine 4+48, GuidText 4+72, and FormatTextWithFlags 4+8, whose call back
    # into the engine would have it run three times at once. The way through the nested call's report
    # ends sooner: the report's formatting would be the engine's third run.
    Expected = ["DebugPrint", "FormatToBuffer", "GuidText", "ReadUnalignedUint16", "DebugAssert", "FormatText",
                "FormatToBuffer", "GuidText", "FormatTextWithFlags"]
    Check("the engine runs at most twice at once, a report inside it formatting once more",
          Path == Expected and Bytes == 494, f"{Bytes} bytes through {Path}", Failures)
    Check("the allowed recursions leave no cycle to report", not Rules.Cycles, f"{Rules.Cycles}", Failures)
    Check("DebugAssert is entered once on a path", Path.count("DebugAssert") == 1, f"{Path}", Failures)

    Bytes, Path, _ = Depth(G, "DebugAssert")
    # DebugAssert 4+110, FormatText 4+24, the engine 4+48, GuidText 4+72, FormatTextWithFlags 4+28, the
    # nested engine 4+48 and the running GuidText's own frame 4+12 as the end: the report raises no
    # report, and the nested engine nests no further (a call back into a running function counts only
    # the callee's frame).
    Expected = ["DebugAssert", "FormatText", "FormatToBuffer", "GuidText", "FormatTextWithFlags", "FormatToBuffer",
                "GuidText"]
    Check("DebugAssert's own report nests the engine once and reports nothing", Bytes == 370 and Path == Expected,
          f"{Bytes} bytes through {Path}", Failures)

    Bytes, Path, _ = Depth(G, "DebugPrint", ReportInsideTheEngine)
    Check("a report inside the engine is found as the deepest such path", Bytes == 494, f"{Bytes} bytes", Failures)

    Results, _, _ = Analyse(G.Functions, [("DebugPrint", "DebugPrint", None)], 3)
    # With three runs at once, the nested call's report formats too: ... FormatTextWithFlags 4+28, the
    # nested engine 4+52 at its check, DebugAssert 4+110, FormatText 4+24, the engine 4+48, GuidText
    # 4+72, FormatTextWithFlags 4+8.
    Check("the recursions composed give the deeper figure", Results[0][2][0] == 622, f"{Results[0][2][0]} bytes",
          Failures)

    # A cycle through a function outside the engine, and one of two functions of another library.
    G = EngineGraph()
    Names = {F.Name: F for F in G.Functions.values()}
    Helper = G.Add("SomeHelper", 8)
    G.Call(Names["GuidText"], Helper, 20)
    G.Call(Helper, Names["FormatToBuffer"], 12)
    _, _, Rules = Depth(G, "DebugPrint")
    Check("an engine call through a function outside the engine is a cycle no rule bounds",
          ("SomeHelper", "FormatToBuffer") in Rules.Cycles, f"{Rules.Cycles}", Failures)
    G = Graph()
    A, B = G.Add("DebugPrint", 10), G.Add("WriteToSinks", 10)
    G.Call(A, B, 10)
    G.Call(B, A, 10)
    _, _, Rules = Depth(G, "DebugPrint")
    Check("a plain recursion outside the engine fails the report", ("WriteToSinks", "DebugPrint") in Rules.Cycles,
          f"{Rules.Cycles}", Failures)

    # An entry that checks its call and goes on to the scan by a tail call, as the image's does: the
    # nested call's scan runs in the entry's place and its own calls count.
    G = Graph()
    Print = G.Add("DebugPrint", 100)
    Entry = G.Add("FormatToBuffer", 8, ENGINE_LIBRARY)
    Scan = G.Add("ScanFormat", 40, ENGINE_LIBRARY)
    Guid = G.Add("GuidText", 12, ENGINE_LIBRARY)
    Nested = G.Add("FormatTextWithFlags", 8, ENGINE_LIBRARY)
    Item = G.Add("WriteItem", 24, ENGINE_LIBRARY)
    G.Call(Print, Entry, 120)
    Entry.Calls.append(CallSite(0, -4, Scan.Address, "tail jmp ScanFormat", []))
    G.Call(Scan, Guid, 48)
    G.Call(Scan, Item, 44)
    G.Call(Guid, Nested, 72)
    G.Call(Nested, Entry, 28)
    Bytes, Path, Rules = Depth(G, "DebugPrint")
    # DebugPrint 4+120, the entry 4-4 (the scan takes its place), the scan 4+48, GuidText 4+72,
    # FormatTextWithFlags 4+28, the entry 4-4, the nested scan 4+44, WriteItem 4+24 (the running GuidText
    # would count only its frame, 4+12, at 4+48).
    Expected = ["DebugPrint", "FormatToBuffer", "ScanFormat", "GuidText", "FormatTextWithFlags", "FormatToBuffer",
                "ScanFormat", "WriteItem"]
    Check("a nested call that goes on by a tail call counts the calls of its scan",
          Path == Expected and Bytes == 360 and not Rules.Cycles, f"{Bytes} bytes through {Path}", Failures)

    # A block that only a later, backward branch reaches, with two words more on the stack than the frame:
    # its call is counted at the depth the branch brings, not at the frame's.
    Scanned = Function(0x100, 0x40, ["Scanned"], "Library/Other")
    Scanned.Frame = 16
    Code = [(0x100, "subl", "$16, %esp"), (0x103, "jmp", "0x110 <.text>"),
            (0x105, "calll", "0x200 <.text>"), (0x10a, "addl", "$8, %esp"), (0x10d, "jmp", "0x120 <.text>"),
            (0x110, "pushl", "%eax"), (0x111, "pushl", "%ecx"), (0x112, "testl", "%eax, %eax"),
            (0x114, "jne", "0x105 <.text>"), (0x116, "addl", "$8, %esp"),
            (0x120, "addl", "$16, %esp"), (0x123, "retl", "")]
    ScanUntilSettled(Scanned, Code, None, {})
    Depths = [Site.Depth for Site in Scanned.Calls]
    Check("a block reached only by a backward branch is scanned from the depth the branch brings",
          Depths == [24] and not Scanned.Unknown, f"calls at {Depths}, followed everywhere: {not Scanned.Unknown}",
          Failures)

    # The report on the image as built.
    if len(sys.argv) > 1:
        Result = subprocess.run([sys.executable, REPORT] + sys.argv[1:], capture_output=True, text=True)
        Check("the report on the image as built bounds every path", Result.returncode == 0,
              f"exit status {Result.returncode}: {Result.stderr.strip()}", Failures)

    for Failure in Failures:
        print(f"FAIL {Failure}")
    return 1 if Failures else 0


if __name__ == "__main__":
    sys.exit(main())
