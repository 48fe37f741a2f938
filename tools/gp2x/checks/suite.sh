#!/usr/bin/env bash
# After the suite ran under qemu-arm -cpu ti925t (tools/test.sh gp2x):
# - every test of the PC build ran here too, or is excused by name in
#   tools/gp2x/checks/test_excuses.txt, and every excused name is a test;
# - every program the GP2X build made is one Linux 2.4.25 on ARMv4T can run
#   (tools/gp2x/checks/syscalls.py scan);
# - every system call the suite and the game made is one 2.4.25 has (the
#   logs qemu wrote in BUILD/strace).
#
#     tools/gp2x/checks/suite.sh BUILD [PC_BUILD]
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 GP2X_BUILD [PC_BUILD]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$1 pc_build=${2:-}
status=0
check=("$here/syscalls.py")

tests_of() { ctest --test-dir "$1" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u; }
excused=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/test_excuses.txt" | awk '{print $1}' | sort -u)
ours=$(tests_of "$build")
if [[ -n $pc_build && -d $pc_build ]]; then
  theirs=$(tests_of "$pc_build")
  missing=$(comm -23 <(echo "$theirs") <(sort -u <(echo "$ours"; echo "$excused")))
  if [[ -n $missing ]]; then
    echo "FAIL: tests of the PC build that the GP2X build neither has nor excuses:"
    sed 's/^/  /' <<< "$missing"
    status=1
  fi
  unknown=$(comm -23 <(echo "$excused") <(sort -u <(echo "$theirs"; echo "$ours")))
  if [[ -n $unknown ]]; then
    echo "FAIL: excused names that are no test:"
    sed 's/^/  /' <<< "$unknown"
    status=1
  fi
fi

echo "=== gp2x: the programs, for Linux 2.4.25 on ARMv4T"
mapfile -t programs < <(find "$build" -maxdepth 1 -type f -perm -u+x \( -name '*_tests' -o -name pressorama \))
"${check[@]}" scan "${programs[@]}" || status=1

echo "=== gp2x: the system calls the suite made"
mapfile -t logs < <(find "$build/strace" -type f 2>/dev/null)
if [[ ${#logs[@]} -eq 0 ]]; then
  echo "FAIL: no system call logs in $build/strace"
  status=1
else
  "${check[@]}" strace "${logs[@]}" || status=1
fi
exit $status
