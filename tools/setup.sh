#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt (or in the list
# file given) that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/packages.txt}
native=$(dpkg --print-architecture)
# Installed for this machine's architecture (a foreign-architecture copy of a
# development package does not count).
installed() {
  dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -qE "^install ok installed ($native|all)\$"
}
missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  installed "$pkg" || missing+=("$pkg:$native")
done < "$list"
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"$here/apt_get.sh" update -qq
"$here/apt_get.sh" install -y -qq --no-install-recommends "${missing[@]}"
