"""Starts Debian's Orca as /usr/bin/orca does, except that it neither looks for
nor renames itself after other Orca processes of the same user: those belong to
other desktops (another test, the user's own), which it would otherwise refuse
to run beside or, with --replace, kill."""

import sys

ORCA = "/usr/bin/orca"

with open(ORCA, encoding="utf-8") as f:
    source = f.read()
orca = {"__name__": "orca_launcher", "__file__": ORCA}
exec(compile(source, ORCA, "exec"), orca)
orca["otherOrcas"] = lambda: []
orca["setProcessName"] = lambda name: False
sys.argv = [ORCA] + sys.argv[1:]
sys.exit(orca["main"]())
