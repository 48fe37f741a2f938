#!/usr/bin/env bash
# Makes a private sysroot of the armel (ARMv5TE, EABI, soft-float) libraries
# the program and its tests link with, in the folder given:
#
#     tools/armel-sysroot.sh build/armel-sysroot
#
# The packages are fetched with `apt-get download` and unpacked with
# `dpkg-deb -x`; nothing armel is installed into the system (the armel copy
# of libsdl1.2-dev would replace the native one, and libc6:armel need not
# match the native C library). The C library, libgcc and libstdc++ come from
# the cross compiler (g++-arm-linux-gnueabi): the sysroot only links to them.
# Run again, it only fetches what changed in the list.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SYSROOT_DIR" >&2; exit 2; }
mkdir -p "$1"
root=$(cd "$1" && pwd)
debs="$root/.debs"
mkdir -p "$debs"

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
apt_wait=(-o DPkg::Lock::Timeout=600)
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  "${sudo[@]}" dpkg --add-architecture armel
  "${sudo[@]}" apt-get "${apt_wait[@]}" update -qq
elif ! apt-cache show zlib1g:armel > /dev/null 2>&1; then
  "${sudo[@]}" apt-get "${apt_wait[@]}" update -qq
fi

# Headers, pkg-config files and static archives, taken as they are.
development=(
  libsdl1.2-dev libsdl-mixer1.2-dev libpng-dev zlib1g-dev liblzo2-dev
  libx11-dev libxau-dev libxdmcp-dev libxcb1-dev libgtest-dev libgmock-dev
)
# Architecture-independent headers the ones above include.
headers=(x11proto-dev xtrans-dev)
# The shared libraries the program loads, with everything they load in turn.
runtime=(libsdl1.2debian libsdl-mixer1.2 libpng16-16 zlib1g liblzo2-2 libx11-6)
# What the cross compiler already brings.
toolchain_provided='^(libc6|libgcc-s1|libstdc\+\+6|libatomic1|libgomp1|gcc-12-base)$'

# The closure of runtime: Depends (and Pre-Depends), the first alternative
# of each choice, libraries only (lib*, zlib1g). One recursive query gives every package's
# list (it follows every alternative); the walk below keeps the first.
declare -A depends=()
current=
alternative=0
while IFS= read -r line; do
  if [[ $line != ' '* ]]; then
    current=${line%:armel}
    depends[$current]=
    alternative=0
    continue
  fi
  read -r kind name <<< "$line"
  [[ $kind == *Depends: ]] || continue
  [[ $alternative -eq 0 && $name != \<* ]] && depends[$current]+=" ${name%:armel}"
  [[ $kind == \|* ]] && alternative=1 || alternative=0
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
           --no-enhances "${runtime[@]/%/:armel}")
declare -A seen=()
queue=("${runtime[@]}")
while [[ ${#queue[@]} -gt 0 ]]; do
  pkg=${queue[0]}
  queue=("${queue[@]:1}")
  [[ -n ${seen[$pkg]:-} || ! $pkg =~ ^z?lib || $pkg =~ $toolchain_provided ]] && continue
  seen[$pkg]=1
  # shellcheck disable=SC2206
  queue+=(${depends[$pkg]:-})
done
libraries=("${!seen[@]}")

wanted=("${development[@]/%/:armel}" "${headers[@]}" "${libraries[@]/%/:armel}")
cd "$debs"
# Only versions not fetched yet; a stale version of a package is replaced.
# (One query for all: apt-cache is slow to start with two architectures.)
declare -A candidate=()
while read -r name version; do
  candidate[$name]=$version
done < <(apt-cache policy "${wanted[@]}" | awk '/^[^ ]/ {sub(/:$/, ""); name = $0} /Candidate:/ {print name, $2}')
fetch=()
for pkg in "${wanted[@]}"; do
  name=${pkg%:armel}
  version=${candidate[$pkg]:-${candidate[$name]:-}}
  [[ -z $version || $version == "(none)" ]] && { echo "no package $pkg" >&2; exit 1; }
  ls "${name}_"*"${version#*:}_"*.deb > /dev/null 2>&1 || { rm -f "${name}"_*.deb; fetch+=("$pkg"); }
done
if [[ ${#fetch[@]} -gt 0 ]]; then
  echo "fetching ${#fetch[@]} armel packages into $debs"
  apt-get download -q "${fetch[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
fi
for deb in *.deb; do
  stamp=".unpacked-$deb"
  [[ -e $stamp ]] && continue
  dpkg-deb -x "$deb" "$root"
  touch "$stamp"
done

# Absolute symbolic links inside the packages (libfoo.so -> /lib/...) would
# leave the sysroot: point them back into it. A link already pointed there
# by an earlier run (or pointed twice by an old version of this script) is
# taken back to its package's target first, so running this again is safe.
find "$root/usr" "$root/lib" -type l -lname '/*' 2>/dev/null | while read -r link; do
  target=$(readlink "$link")
  while [[ $target == "$root"/* ]]; do target=${target#"$root"}; done
  ln -sfn "$root$target" "$link"
done
# The cross compiler's C library, libgcc and libstdc++ beside them, so that
# `qemu-arm -L SYSROOT` finds everything a program loads in one tree.
toolchain_lib=/usr/arm-linux-gnueabi/lib
mkdir -p "$root/lib"
for lib in "$toolchain_lib"/*.so*; do
  ln -sfn "$lib" "$root/lib/${lib##*/}"
done
echo "armel sysroot ready: $root"
