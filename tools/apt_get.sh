#!/usr/bin/env bash
# apt-get with the given arguments (through sudo unless run as root), waiting
# for apt's locks rather than failing on them:
#
#     tools/apt_get.sh update -qq
#
# A fresh Debian machine often runs its own daily apt job as it boots, and
# that job holds apt's locks for minutes. apt-get fails at once on a lock
# it finds held (and `apt-get update` has no option to wait for the package
# lists' lock), so a call that failed on a lock is made again every few
# seconds, saying once what it waits for, for up to 10 minutes
# (PRESS_APT_LOCK_WAIT seconds). Any other failure is apt's own and is
# passed on at once.
set -uo pipefail
limit=${PRESS_APT_LOCK_WAIT:-600}
step=${PRESS_APT_LOCK_STEP:-5}
sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
locked='Could not get lock|Unable to (acquire|lock)'
exec 3>&1
waited=0
while true; do
  # What apt says goes on to the caller as it comes, but its complaints
  # about a held lock, which are kept to be read.
  "${sudo[@]}" apt-get "$@" 2>&1 >&3 3>&- | tee "$errors" | { grep -vE "$locked" >&2 || true; }
  status=${PIPESTATUS[0]}
  if [[ $status -eq 0 ]] || ! grep -qE "$locked" "$errors"; then
    exit "$status"
  fi
  if (( waited >= limit )); then
    grep -E "$locked" "$errors" >&2
    exit "$status"
  fi
  if (( waited == 0 )); then
    holder=$(grep -oE 'held by process [0-9]+( \([^)]*\))?' "$errors" | head -1)
    echo "=== apt's lock is ${holder:-held by another program} (a fresh machine's daily apt job, often):" \
         "waiting for it, up to $limit s" >&2
  fi
  sleep "$step"
  waited=$((waited + step))
done
