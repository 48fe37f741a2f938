#!/usr/bin/env python3
"""tools/apt_get.sh against a stand-in apt-get that fails as apt does while
another program holds its lock: the call waits, says so once, and goes on;
apt's other failures, and a lock held past the limit, are passed on."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.path.join(HERE, "apt_get.sh")

# Fails with apt's lock messages (as `apt-get update` words them while the
# daily job runs) the first LOCKED times, then does what FINALLY says.
FAKE = r"""#!/usr/bin/env bash
echo "$*" >> "$CALLS"
count=$(wc -l < "$CALLS")
if (( count <= LOCKED )); then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100
fi
[[ $FINALLY == ok ]] && { echo "E: nothing wrong, a warning" >&2; exit 0; }
echo "E: Unable to locate package nosuchpackage" >&2
exit 100
"""


class AptGetWaitsForTheLock(unittest.TestCase):
    def run_wrapper(self, locked, finally_, limit=60):
        with tempfile.TemporaryDirectory() as folder:
            fake = os.path.join(folder, "apt-get")
            with open(fake, "w") as f:
                f.write(FAKE)
            os.chmod(fake, 0o755)
            calls = os.path.join(folder, "calls")
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"], CALLS=calls,
                       LOCKED=str(locked), FINALLY=finally_, PRESS_APT_LOCK_WAIT=str(limit),
                       PRESS_APT_LOCK_STEP="1")
            run = subprocess.run([WRAPPER, "update", "-qq"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=60)
            with open(calls) as f:
                made = f.read().splitlines()
        return run, made

    def test_cases(self):
        # (lock held for so many calls, what apt does then, the limit in
        # steps, the status, calls made, whether it said it waits)
        cases = [
            (0, "ok", 60, 0, 1, False),
            (3, "ok", 60, 0, 4, True),
            (2, "fail", 60, 100, 3, True),   # apt's own error after the wait
            (0, "fail", 60, 100, 1, False),  # not a lock: no second call
            (99, "ok", 2, 100, 3, True),     # held past the limit
        ]
        for locked, finally_, limit, status, calls, said in cases:
            with self.subTest(locked=locked, finally_=finally_, limit=limit):
                run, made = self.run_wrapper(locked, finally_, limit)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(len(made), calls)
                self.assertTrue(all(m == "update -qq" for m in made), made)
                waiting = [line for line in run.stderr.splitlines() if "waiting for it" in line]
                if said and limit:
                    self.assertEqual(len(waiting), 1, run.stderr)
                    self.assertIn("held by process 4242 (apt-get)", waiting[0])
                else:
                    self.assertEqual(waiting, [], run.stderr)
                # apt's last words reach the caller either way; its
                # complaints about the lock only when the wait gave up
                self.assertIn("E: ", run.stderr.splitlines()[-1])
                gave_up = locked > calls
                self.assertEqual(run.stderr.count("Could not get lock"), 1 if gave_up else 0, run.stderr)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("skipped: the wrapper calls apt-get through sudo unless run as root")
        sys.exit(0)
    unittest.main()
