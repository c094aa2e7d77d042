#!/usr/bin/python3
# Runs the installed Orca unchanged, with two differences: the debug file given
# by --debug-file is written a line at a time, so that a test reads what Orca
# speaks as it speaks it (Orca 43 opens that file with a full buffer), and
# what Orca prints (why it will not start, say) goes to standard error, which
# the test keeps.
import builtins
import runpy
import sys

debug_file = sys.argv[sys.argv.index("--debug-file") + 1]
plain_open = builtins.open


def open_line_buffered(file, mode="r", *args, **kwargs):
    if file == debug_file and "w" in mode:
        return plain_open(file, mode, 1, encoding="utf-8")
    return plain_open(file, mode, *args, **kwargs)


builtins.open = open_line_buffered
sys.stdout = sys.stderr
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
