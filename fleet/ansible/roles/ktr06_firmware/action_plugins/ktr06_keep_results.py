# Keeps one board's results of a run on the controller: the verdict, the raw
# output of ktr06-flash and its session log (its standard error) in the run's
# own folder, and the verdict and log again as the board's latest. Written
# here, on the controller, in one task: a copy per file would cost two module
# runs each.
from __future__ import annotations

DOCUMENTATION = """
    action: ktr06_keep_results
    short_description: Keeps a board's verdict, raw output and session log of one run on the controller
    options:
      results_dir: {description: the results folder, required: true, type: path}
      run: {description: the run's folder name, required: true, type: str}
      host: {description: the board's inventory name, required: true, type: str}
      verdict: {description: what is kept as <host>.json, required: true, type: dict}
      output: {description: the raw output, kept as <host>.output, required: true, type: str}
      log: {description: the session log, kept as <host>.log; empty when the run wrote none, type: str}
"""

import json
import os
import tempfile

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase


def _write(path, data):
    # Whole or not at all: a reader never finds half a verdict.
    folder = os.path.dirname(path)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".keep.")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


class ActionModule(ActionBase):
    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        args = self._task.args
        for name in ("results_dir", "run", "host", "verdict", "output"):
            if name not in args:
                raise AnsibleActionFail("ktr06_keep_results needs %s" % name)
        results = os.path.expanduser(args["results_dir"])
        run_dir = os.path.join(results, "runs", args["run"])
        host = args["host"]
        os.makedirs(run_dir, mode=0o755, exist_ok=True)

        files = {
            "json": (json.dumps(args["verdict"], indent=4, sort_keys=True) + "\n").encode(),
            "output": args["output"].encode(),
        }
        if args.get("log"):
            files["log"] = args["log"].encode()

        kept = []
        for suffix, data in files.items():
            path = os.path.join(run_dir, "%s.%s" % (host, suffix))
            _write(path, data)
            kept.append(path)
            if suffix != "output":
                _write(os.path.join(results, "%s.%s" % (host, suffix)), data)
        # The latest log is the latest run's: one from an earlier run would mislead.
        if "log" not in files:
            try:
                os.unlink(os.path.join(results, "%s.log" % host))
            except FileNotFoundError:
                pass
        result.update(changed=False, kept=kept)
        return result
