# The rollout's last word, after the recap: which boards were written, which
# already held the firmware, which failed or could not be reached, which were
# never tried because a stage stopped the rollout, and the status
# ansible-playbook exits with. The recap alone lists only the hosts of the
# stages that ran, so a stopped rollout would say nothing of the others.
from __future__ import annotations

DOCUMENTATION = """
    name: ktr06_rollout_summary
    type: aggregate
    short_description: Names, after the recap, the boards a stopped rollout never tried
    description:
      - Loaded with the ktr06_firmware role. For every play that runs the role, prints
        the boards written, up to date, failed, unreachable and never tried, and the
        exit status of ansible-playbook.
"""

from ansible import context
from ansible.plugins.callback import CallbackBase

ROLE = "ktr06_firmware"


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "ktr06_rollout_summary"
    # Comes with the role: nothing to enable in ansible.cfg.
    CALLBACK_NEEDS_ENABLED = False

    def __init__(self):
        super().__init__()
        self._plays = {}  # play's id -> (name, every host it names, in order)
        self._ran = {}    # host -> whether its run of ktr06-flash changed the board

    def v2_playbook_on_play_start(self, play):
        # Called once per stage; the inventory is then narrowed to the stage,
        # so the whole play is asked for without that narrowing (--limit holds).
        if not any(role.get_name(include_role_fqcn=False) == ROLE for role in play.get_roles()):
            return
        if play._uuid in self._plays:
            return
        inventory = play._variable_manager._inventory
        hosts = inventory.get_hosts(play.hosts, ignore_restrictions=True, order=play.order)
        self._plays[play._uuid] = (play.get_name(), [host.name for host in hosts])

    def v2_runner_on_ok(self, result):
        # The role's run of ktr06-flash (the probe in check mode), by the
        # name it registers its result under.
        if result._task.register in ("ktr06_write", "ktr06_probe"):
            self._ran[result._host.get_name()] = bool(result._result.get("changed"))

    def v2_playbook_on_stats(self, stats):
        if not self._plays:
            return
        check = bool(context.CLIARGS.get("check"))
        everyone = []
        for _, hosts in self._plays.values():
            everyone += [host for host in hosts if host not in everyone]

        def summary(host):
            return stats.summarize(host)

        unreachable = [h for h in everyone if summary(h)["unreachable"]]
        failed = [h for h in everyone if summary(h)["failures"] and h not in unreachable]
        tried = set(stats.processed)
        never = [h for h in everyone if h not in tried]
        others = [h for h in everyone if h in tried and h not in failed and h not in unreachable]
        written = [h for h in others if self._ran.get(h) is True]
        current = [h for h in others if self._ran.get(h) is False]
        # Begun, but a failure elsewhere in its stage stopped the play first.
        stopped = [h for h in others if h not in self._ran]

        # As ansible-playbook decides it: an unreachable host first, then a failed one.
        status = 4 if stats.dark else 2 if any(stats.failures.values()) else 0

        self._display.banner("KTR06 ROLLOUT SUMMARY")
        lines = [
            ("would be written" if check else "written", written),
            ("would stay as they are" if check else "already up to date", current),
            ("failed", failed),
            ("unreachable", unreachable),
        ]
        for label, hosts in lines:
            if hosts:
                self._display.display("%s (%d): %s" % (label, len(hosts), ", ".join(hosts)))
        if stopped:
            self._display.display(
                "stopped (%d): %s: a stage failed and stopped the rollout before ktr06-flash ran for them"
                % (len(stopped), ", ".join(stopped)))
        if never:
            self._display.display(
                "never tried (%d): %s: a stage failed and stopped the rollout before them; "
                "nothing was sent to their boards" % (len(never), ", ".join(never)))
        self._display.display("ansible-playbook exits with status %d" % status)
