#!/usr/bin/env python3
"""CheckDebugFileVerifies.py DEBUG READOBJ DWARFDUMP: `llvm-dwarfdump --verify` finds nothing wrong with the
debug file's DWARF but what every such link has: the functions that the link dropped (/opt:ref) keep their
address ranges from 0, below the first loaded section, where they overlap each other. Any other report, or
a range of dropped code reaching into the loaded sections, fails the check.
"""
import re
import subprocess
import sys

from DebugFile import Checks, DebugFile


def main(DebugPath, Readobj, Dwarfdump):
    C = Checks()
    Debug = DebugFile(Readobj, DebugPath)
    Loaded = min(A for N, (A, _, _, _) in Debug.Sections.items() if not N.startswith(".debug_"))
    Result = subprocess.run([Dwarfdump, "--verify", DebugPath], capture_output=True, text=True)
    Reports, Current = [], None
    for Line in Result.stdout.splitlines() + Result.stderr.splitlines():
        if Line.startswith("error:") or Line.startswith("warning:"):
            Current = [Line]
            Reports.append(Current)
        elif Line.startswith("Verifying") or Line.startswith("Errors detected") or Line.startswith("No errors"):
            Current = None
        elif Current is not None:
            Current.append(Line)
    Others = []
    for Report in Reports:
        Text = "\n".join(Report)
        Starts = [int(A, 16) for A in re.findall(r"\[0x([0-9a-f]+), 0x[0-9a-f]+\)", Report[0])]
        Starts += [int(A, 16) for A in re.findall(r"DW_AT_low_pc \[DW_FORM_addr\]\s+\(0x([0-9a-f]+)\)", Text)]
        Ends = [int(B, 16) for B in re.findall(r"\[0x[0-9a-f]+, 0x([0-9a-f]+)\)", Report[0])]
        if not Starts or any(S != 0 for S in Starts) or any(E > Loaded for E in Ends):
            Others.append(Report[0])
    print(f"     ({len(Reports) - len(Others)} report(s) of dropped functions' ranges from 0, below 0x{Loaded:X})")
    C.Check("llvm-dwarfdump --verify ran", "yes", "yes" if "Verifying" in Result.stdout else "no")
    C.Check("reports of llvm-dwarfdump --verify other than dropped functions' ranges", [], Others)
    C.Finish()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
