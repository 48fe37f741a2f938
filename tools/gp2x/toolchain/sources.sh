# Debian's sources of what the GP2X toolchain builds, and our patches to
# them: sourced by build.sh (and through it libraries.sh) and by
# libmad_host.sh. The caller sets $here (tools/gp2x/toolchain) and $cache (the
# toolchain's cache folder); the sources are kept in $cache/sources.

# Our patches to NAME (patches/NAME_*.patch), in order; their hash; applied
# to a source folder.
patches() {
  local p
  for p in "$here"/patches/"$1"_*.patch; do
    if [[ -f $p ]]; then echo "$p"; fi
  done | LC_ALL=C sort
}
patch_hash() { patches "$1" | xargs -r cat | sha256sum | cut -c1-16; }
apply_patches() {
  local p
  for p in $(patches "$1"); do patch -d "$2" -p1 -s -E --no-backup-if-mismatch < "$p"; done
}

# apt-get source needs a deb-src line; Debian's own archive, the one the
# binary packages come from, is added when there is none.
ensure_deb_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ && return
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "=== adding Debian's source archive to apt" >&2
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo[@]}" tee /etc/apt/sources.list.d/pressorama-deb-src.sources > /dev/null
  "$here/../../apt_get.sh" update -qq
}

# The .dsc of source package $1 at the version sources.txt pins, fetched
# with what else the archive serves for it when it is not there yet.
source_dsc() {
  local name=$1 version
  version=$(awk -v n="$name" '$1 == n {print $2}' "$here/sources.txt")
  [[ -n $version ]] || { echo "no version of $name in sources.txt" >&2; exit 1; }
  local dsc="$cache/sources/${name}_${version#*:}.dsc"
  if [[ ! -f $dsc ]]; then
    ensure_deb_src
    mkdir -p "$cache/sources"
    # An old-format package whose Debian diff the archive no longer serves
    # (libmad) brings its .dsc and tarball only.
    (cd "$cache/sources" && apt-get source -q --download-only "$name=$version" 2>&1 |
       grep -vE '^(W: Download is performed unsandboxed|E: Failed to fetch .*diff.gz|E: Failed to fetch some|Err:.*diff|  404)' >&2) || true
    [[ -f $dsc ]] || { echo "could not fetch $name $version" >&2; exit 1; }
  fi
  echo "$dsc"
}

# Unpacks source package $1 into $2, Debian's changes applied.
unpack_source() {
  local dsc
  dsc=$(source_dsc "$1")
  rm -rf "$2"
  dpkg-source --no-check -x "$dsc" "$2" > /dev/null
}

# Unpacks the upstream tarball of source package $1 alone into $2, checked
# against the package's .dsc.
unpack_orig() {
  local dsc tarball
  dsc=$(source_dsc "$1")
  tarball=$(sed -n 's/^ \([0-9a-f]\{64\}\) [0-9]* \(.*orig\.tar\.[a-z0-9]*\)$/\1 \2/p' "$dsc" | head -1)
  (cd "$cache/sources" && echo "$tarball" | sed 's/ /  /' | sha256sum -c --quiet) ||
    { echo "the orig tarball of $1 does not match its .dsc" >&2; exit 1; }
  rm -rf "$2"
  mkdir -p "$2"
  tar -C "$2" --strip-components=1 -xf "$cache/sources/${tarball#* }"
}
