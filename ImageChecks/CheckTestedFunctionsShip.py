#!/usr/bin/env python3
"""CheckTestedFunctionsShip.py NM CXXFILT MAP LIST MODULE_LIBRARY TEST_OBJECTS...: every function of the
module that a host test calls is in the image, as the image's link map (MAP) names it, or LIST names it
with the reason why the image does without it. Prints each function that the image lacks with its reason.

The module's functions are those that MODULE_LIBRARY (the host bench's build of the module) defines; a test
calls one when one of TEST_OBJECTS (the objects of the host test programs) refers to it. LIST holds one
"Function: reason" line for each function the image lacks ('#' begins a comment); a line for a function
that the image holds, or that no test calls, is refused as out of date, and so is a line without a reason.
"""
import os
import re
import subprocess
import sys


def Symbols(Nm, Paths, Defined):
    """The external symbols that the objects define (text only) or leave undefined."""
    Option = "--defined-only" if Defined else "--undefined-only"
    Out = subprocess.run([Nm, Option, "--extern-only", "--format=posix", *Paths], capture_output=True, text=True,
                         check=True).stdout
    Names = set()
    for Line in Out.splitlines():
        Fields = Line.split()
        if len(Fields) >= 2 and (not Defined or Fields[1] in ("T", "W")):
            Names.add(Fields[0])
    return Names


def ImageSymbols(MapPath):
    """The public symbols of the image's link map, with the COFF prefix '_' taken off."""
    Names, InPublics = set(), False
    with open(MapPath) as Map:
        for Line in Map:
            if "Publics by Value" in Line:
                InPublics = True
                continue
            Match = re.match(r"\s+[0-9a-f]{4}:[0-9a-f]{8}\s+(\S+)\s", Line)
            if InPublics and Match and Match.group(1).startswith("_"):
                Names.add(Match.group(1)[1:])
    return Names


def FunctionName(Cxxfilt, Mangled):
    """The demangled name without its parameters: ZeroMem for _Z7ZeroMemPvj."""
    Demangled = subprocess.run([Cxxfilt, Mangled], capture_output=True, text=True, check=True).stdout.strip()
    return Demangled.split("(")[0]


def Reasons(ListPath):
    Listed, Errors = {}, []
    with open(ListPath) as File:
        for Number, Line in enumerate(File, 1):
            Line = Line.split("#")[0].strip()
            if not Line:
                continue
            Name, _, Reason = Line.partition(":")
            if not Reason.strip():
                Errors.append(f"{os.path.basename(ListPath)}:{Number}: \"{Line}\" gives no reason")
            Listed[Name.strip()] = Reason.strip()
    return Listed, Errors


def main(Nm, Cxxfilt, MapPath, ListPath, ModuleLibrary, *TestObjects):
    Called = Symbols(Nm, TestObjects, False) & Symbols(Nm, [ModuleLibrary], True)
    Lacking = {FunctionName(Cxxfilt, Name) for Name in Called - ImageSymbols(MapPath)}
    Listed, Errors = Reasons(ListPath)
    ListName = os.path.basename(ListPath)
    for Name in sorted(Lacking - Listed.keys()):
        Errors.append(f"{Name}: the host tests call it and the image lacks it, and {ListName} gives no reason")
    for Name in sorted(Listed.keys() - Lacking):
        Errors.append(f"{Name}: listed in {ListName}, but the image has it or no host test calls it")
    for Name in sorted(Lacking & Listed.keys()):
        print(f"{Name}: {Listed[Name]}")
    for Error in Errors:
        print(f"FAIL {Error}")
    return 1 if Errors else 0


if __name__ == "__main__":
    if len(sys.argv) < 7:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
