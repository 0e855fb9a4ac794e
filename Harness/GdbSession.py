# The gdb side of ./run --gdb, sourced by the session's start-up commands (Harness/GdbSession.sh writes
# them). It keeps three stops of its own, internal breakpoints that `info breakpoints` does not list and
# `delete` does not remove:
#   - when the harness has loaded the module (HarnessImageLoaded for "Corvale"), for adding its symbols
#     (a later load of the module, the copy that a Foundation shadows into permanent memory, gets them too,
#     without a stop);
#   - when the processor faults (the harness's HarnessException): the session selects the faulting frame,
#     which the exception stubs' call frame information unwinds to, and says so;
#   - when the harness ends the boot (HarnessBootEnds, after its report's last line): gdb detaches, so that
#     QEMU ends with the harness's verdict, and ends itself.
# The environment names what it works with: CORVALE_GDB_DEBUG_FILE (the module's debug file),
# CORVALE_GDB_DEBUG_OFFSET (how far its sections lie above the TE image's RVAs), CORVALE_GDB_ENDED_MARK
# (a file written when gdb ends the boot itself, so that ./run can say so) and CORVALE_GDB_PEIM_DEBUG_FILES
# (other PEIMs' debug files, one line each: NAME, FILE and OFFSET, tab-separated), which a fourth stop of
# its own, one that never stops the session, adds where the harness loads each of those PEIMs.
import os

import gdb

MODULE = "Corvale"


class _ModuleLoaded(gdb.Breakpoint):
    def __init__(self):
        super().__init__("HarnessImageLoaded", internal=True)
        self.silent = True

    def stop(self):
        return gdb.parse_and_eval("Name").string() == MODULE


def _peim_debug_files():
    files = {}
    for line in os.environ.get("CORVALE_GDB_PEIM_DEBUG_FILES", "").splitlines():
        name, debug_file, offset = line.split("\t")
        files[name] = (debug_file, int(offset, 0))
    return files


class _PeimLoaded(gdb.Breakpoint):
    def __init__(self, files):
        super().__init__("HarnessImageLoaded", internal=True)
        self.silent = True
        self.files = files

    def stop(self):
        name = gdb.parse_and_eval("Name").string()
        if name in self.files:
            debug_file, offset = self.files[name]
            base = int(gdb.parse_and_eval("ImageBase"))
            _say("The harness loaded %s with its image base at 0x%08x: add-symbol-file %s -o 0x%x"
                 % (name, base, debug_file, base - offset))
            gdb.execute("add-symbol-file %s -o 0x%x" % (gdb_quoted(debug_file), base - offset), to_string=True)
        return False


class _Fault(gdb.Breakpoint):
    def __init__(self):
        super().__init__("HarnessException", internal=True)
        self.silent = True


class _BootEnds(gdb.Breakpoint):
    def __init__(self):
        super().__init__("HarnessBootEnds", internal=True)
        self.silent = True


def _say(text):
    """One line of the session's own, out whole before gdb goes on: gdb buffers its standard output when it
    is a pipe, so a line not flushed would come out after what the next command makes others print (QEMU's
    last words when it is killed)."""
    print(text, flush=True)


_loaded = _ModuleLoaded()
_peims = _PeimLoaded(_peim_debug_files())
_fault = _Fault()
_ends = _BootEnds()


def _connected():
    inferior = gdb.selected_inferior()
    return inferior is not None and inferior.pid != 0


def _faulting_frame():
    """The frame that the exception interrupted: the one older than the exception stubs' frame."""
    frame = gdb.newest_frame()
    number = 0
    while frame is not None:
        if frame.name() == "HarnessExceptionCommon":
            return frame.older(), number + 1
        frame = frame.older()
        number += 1
    return None, None


def _exception_name(vector):
    try:
        return gdb.parse_and_eval("'FaultReport.cpp'::mExceptionNames[%d]" % vector).string()
    except gdb.error:
        return "vector %d" % vector


def _on_fault():
    exception = gdb.parse_and_eval("*Frame")
    vector = int(exception["Vector"])
    frame, number = _faulting_frame()
    _say("The processor faulted: vector %d, %s, error code 0x%x, at 0x%08x. gdb has stopped in the harness's"
          " exception handler, with frame %s, where the fault happened, selected (backtrace: the calls that"
          " led there; continue: the harness reports the fault and ends the boot)."
          % (vector, _exception_name(vector), int(exception["ErrorCode"]), int(exception["Eip"]),
             number if number is not None else "?"))
    if frame is not None:
        frame.select()
    gdb.execute("frame")


def _on_stop(event):
    if not isinstance(event, gdb.BreakpointEvent):
        return
    if _fault in event.breakpoints:
        _on_fault()
    elif _ends in event.breakpoints:
        what = {0: "every check passed", 1: "some checks failed", 2: "after a fault, without a verdict"}
        try:
            code = int(gdb.parse_and_eval("Code"))
            said = what.get(code, "exit code %d" % code)
        except gdb.error:
            said = "its exit code unknown"
        _say("The harness ends the boot (%s): gdb leaves QEMU to end it and ends too." % said)
        gdb.execute("detach")
        gdb.execute("quit")


gdb.events.stop.connect(_on_stop)


def add_module_symbols():
    """Called at the stop in HarnessImageLoaded: adds the debug file where the harness loaded the module."""
    debug_file = os.environ["CORVALE_GDB_DEBUG_FILE"]
    base = int(gdb.parse_and_eval("ImageBase"))
    offset = int(os.environ.get("CORVALE_GDB_DEBUG_OFFSET", "0"), 0)
    _say("The harness loaded %s with its image base at 0x%08x: add-symbol-file %s -o 0x%x"
          % (MODULE, base, debug_file, base - offset))
    gdb.execute("add-symbol-file %s -o 0x%x" % (gdb_quoted(debug_file), base - offset))
    _loaded.delete()
    _peims.files[MODULE] = (debug_file, offset)


def end_the_boot(why):
    """Ends a boot that gdb still holds (kill), noting it for ./run; nothing when it has let go of it."""
    if not _connected():
        return
    _say("gdb ends the boot, without a verdict: %s." % why)
    mark = os.environ.get("CORVALE_GDB_ENDED_MARK")
    if mark:
        with open(mark, "w") as file:
            file.write(why + "\n")
    gdb.execute("kill")


def gdb_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
