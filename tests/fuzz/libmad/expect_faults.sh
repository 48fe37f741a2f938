#!/usr/bin/env bash
# Each crash file must still make upstream's libmad read out of bounds (an
# AddressSanitizer report) through at least one of the two entry points; a
# file that no longer does shows nothing.
#
#     expect_faults.sh DEVICE_DECODER DECODER FILE...
set -euo pipefail
device=$1 decoder=$2
shift 2
status=0
for file in "$@"; do
  report=$( ("$device" "$file"; "$decoder" "$file") 2>&1 | grep -m1 -o 'AddressSanitizer: [a-z-]*' || true)
  if [[ -z $report ]]; then
    echo "FAIL: $file: upstream's libmad decodes it without a fault"
    status=1
  else
    echo "ok: $file: $report in upstream's libmad"
  fi
done
exit $status
