#!/usr/bin/env bash
# Builds the GP2X toolchain from Debian's packages and prints its folder:
#
#     tools/gp2x/toolchain/build.sh            # builds what is missing, prints the prefix
#
# The GP2X F100/F200 is an ARM920T (ARMv4T, no FPU) on Linux 2.4.25 with the
# old ARM ABI. Debian has no C library for that, so this script makes one
# toolchain for it:
# - binutils: Debian's binutils-arm-linux-gnueabi, used as they are;
# - GCC 12 from gcc-12-source, a cross compiler for ARMv4T, ARM state, soft
#   float, static only, with our changes to libgcc (patches/libgcc_*: atomics
#   without kernel helpers, an unwinder without VFP or iWMMXt registers) and
#   to libstdc++ (patches/libstdc++_*: remove_all without unlinkat);
# - musl from Debian's source package, with our port to the 2.4 old-ABI
#   kernel (patches/musl_*: system calls in the old form, no futex, no
#   thread register, no kernel helper page);
# - the libraries the program uses, each from its Debian source package
#   (sources.txt), built static: zlib, libpng, LZO, libmad, SDL 1.2 (OSS
#   sound only, no video) and SDL_mixer 1.2 (MP3 through libmad).
#
# The result is cached outside the clone, in $PRESS_GP2X_CACHE (default
# ~/.cache/pressorama/gp2x), in a folder named by the hash of every input:
# the packages' versions, our patches and the scripts. A second run finds it
# and only prints it. The build folder beside it is removed after a
# successful build unless PRESS_GP2X_KEEP_BUILD=1; a run that stopped halfway
# goes on from the last finished stage.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
cache=${PRESS_GP2X_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pressorama/gp2x}
jobs=${PRESS_JOBS:-$(nproc)}
target=arm-linux-musleabi
log() { echo "=== gp2x toolchain: $*" >&2; }

"$repo/tools/setup.sh" "$here/packages.txt" >&2

# ---- The inputs and the cache key ----------------------------------------------
package_version() { dpkg-query -W -f='${Version}' "$1"; }
key_inputs() {
  echo "gcc-12-source $(package_version gcc-12-source)"
  echo "binutils-arm-linux-gnueabi $(package_version binutils-arm-linux-gnueabi)"
  echo "googletest $(package_version googletest)"
  echo "linux-libc-dev-armel-cross $(package_version linux-libc-dev-armel-cross)"
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/sources.txt"
  (cd "$here" && find build.sh libraries.sh sources.sh patches -type f | LC_ALL=C sort | xargs sha256sum)
}
key=$(key_inputs | sha256sum | cut -c1-16)
final=$cache/$key
if [[ -f $final/.complete ]]; then
  echo "$final"
  exit 0
fi

build=$cache/build
prefix=$build/prefix
sysroot=$prefix/$target
mkdir -p "$build" "$cache/sources"
export PATH=$prefix/bin:$PATH

# A stage runs when its stamp is missing or records other inputs; each
# stage's inputs include those of the stages it builds on.
stage() {
  local stamp=$build/.stage-$1
  [[ -f $stamp && $(cat "$stamp") == "$2" ]] && return 1
  rm -f "$stamp"
  log "$1"
}
done_stage() { echo "$2" > "$build/.stage-$1"; }
source "$here/sources.sh"

# ---- binutils --------------------------------------------------------------------
if stage binutils "$(package_version binutils-arm-linux-gnueabi)"; then
  mkdir -p "$prefix/bin" "$prefix/$target/bin"
  for tool in /usr/bin/arm-linux-gnueabi-*; do
    name=${tool##*/arm-linux-gnueabi-}
    [[ $name == gcc* || $name == g++* || $name == cpp* || $name == c++ || $name == gcov* ]] && continue
    ln -sfn "$tool" "$prefix/bin/$target-$name"
    ln -sfn "$tool" "$prefix/$target/bin/$name"
  done
  done_stage binutils "$(package_version binutils-arm-linux-gnueabi)"
fi

# ---- musl's headers (GCC's configure looks at them) ------------------------------
musl_inputs="musl $(awk '$1 == "musl" {print $2}' "$here/sources.txt") $(patch_hash musl)
  $(package_version linux-libc-dev-armel-cross)"
musl_source() {
  unpack_source musl "$build/musl"
  apply_patches musl "$build/musl"
}
musl_flags=(-march=armv4t -marm -mfloat-abi=soft -Os -g)
if stage musl-headers "$musl_inputs"; then
  musl_source
  # Only the headers: musl's makefile needs no more than the architecture.
  make -s -C "$build/musl" ARCH=arm prefix=/usr install-headers DESTDIR="$sysroot"
  done_stage musl-headers "$musl_inputs"
fi

# ---- GCC, the compiler ------------------------------------------------------------
gcc_configure=(
  --target=$target --prefix="$prefix" --with-sysroot="$sysroot" --with-build-sysroot="$sysroot"
  --with-arch=armv4t --with-float=soft --with-mode=arm
  --enable-languages=c,c++ --disable-shared --disable-multilib --enable-threads=posix
  # 2.4 has no futex: libstdc++'s guards and waits take the C library's locks.
  --disable-linux-futex
  --disable-libsanitizer --disable-libgomp --disable-libquadmath --disable-libssp --disable-libitm
  --disable-libvtv --disable-libatomic --disable-nls --disable-lto --without-isl --disable-bootstrap
  --disable-werror --with-pkgversion="Pressorama GP2X"
  # No precompiled headers for libstdc++ (minutes of build for nothing we
  # use), and the compiler itself built without debugging information.
  --disable-libstdcxx-pch CFLAGS=-O2 CXXFLAGS=-O2
)
gcc_inputs="gcc $(package_version gcc-12-source) ${gcc_configure[*]}"
gcc_tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
if stage gcc "$gcc_inputs"; then
  rm -rf "$build/gcc-src" "$build/gcc"
  mkdir -p "$build/gcc-src" "$build/gcc"
  tar -C "$build/gcc-src" --strip-components=1 -xf "$gcc_tarball"
  # Debian's GCC source has its documentation taken out; Debian's own patch
  # lets the build go on without it.
  patch -d "$build/gcc-src" -p2 -s < /usr/src/gcc-12/patches/gcc-gfdl-build.diff
  (cd "$build/gcc" && "$build/gcc-src/configure" "${gcc_configure[@]}" MAKEINFO=true > configure.log &&
     make -j"$jobs" all-gcc MAKEINFO=true > make-gcc.log 2>&1 && make install-gcc MAKEINFO=true > install-gcc.log) ||
    { tail -40 "$build/gcc/"*.log >&2; exit 1; }
  done_stage gcc "$gcc_inputs"
fi

# Every program of this toolchain is static (there is no shared C library
# for 2.4): the driver links statically unless told -shared or -r, whoever
# calls it (libtool drops a -static it is given).
printf '%s\n' '*self_spec:' '+ %{!shared:%{!r:%{!static:-static}}}' '' \
  > "$prefix/lib/gcc/$target/$(cat "$build/gcc-src/gcc/BASE-VER")/specs"

# ---- musl, the C library ------------------------------------------------------------
if stage musl "$gcc_inputs $musl_inputs"; then
  musl_source
  (cd "$build/musl" &&
     CC=$target-gcc CFLAGS="${musl_flags[*]}" ./configure --target=$target --prefix=/usr --disable-shared > /dev/null &&
     make -s -j"$jobs" && make -s install DESTDIR="$sysroot") > "$build/musl.log" 2>&1 ||
    { tail -40 "$build/musl.log" >&2; exit 1; }
  # The kernel's headers, for the constants of its interfaces (OSS sound,
  # futex): Debian's, from linux-libc-dev-armel-cross. Their call numbers
  # are not used; musl has its own. <sys/soundcard.h> is where programs
  # look for OSS, as the GNU C library has it.
  for dir in linux asm asm-generic; do
    cp -a "/usr/arm-linux-gnueabi/include/$dir" "$sysroot/usr/include/"
  done
  echo '#include <linux/soundcard.h>' > "$sysroot/usr/include/sys/soundcard.h"
  done_stage musl "$gcc_inputs $musl_inputs"
fi

# ---- libgcc and libstdc++ -----------------------------------------------------------
# libstdc++'s <filesystem> would walk directories through the *at calls,
# which 2.4 lacks; told they are missing, it names whole paths instead.
libstdcxx_without=(glibcxx_cv_openat=no glibcxx_cv_unlinkat=no glibcxx_cv_fdopendir=no glibcxx_cv_dirfd=no
                   glibcxx_cv_fchmodat=no glibcxx_cv_utimensat=no)
target_inputs="$gcc_inputs $musl_inputs $(patch_hash libgcc) $(patch_hash libstdc++) ${libstdcxx_without[*]}"
if stage target-libraries "$target_inputs"; then
  # Our changes touch libgcc and libstdc++ alone: their sources are taken
  # afresh and changed.
  rm -rf "$build/gcc-src/libgcc" "$build/gcc-src/libstdc++-v3" "$build/gcc/$target"
  tar -C "$build/gcc-src" --strip-components=1 -xf "$gcc_tarball" --wildcards '*/libgcc/*' '*/libstdc++-v3/*'
  apply_patches libgcc "$build/gcc-src"
  apply_patches libstdc++ "$build/gcc-src"
  (cd "$build/gcc" &&
     env "${libstdcxx_without[@]}" make -j"$jobs" all-target-libgcc all-target-libstdc++-v3 MAKEINFO=true \
       LDFLAGS_FOR_TARGET=-static &&
     make install-target-libgcc install-target-libstdc++-v3 MAKEINFO=true) > "$build/gcc/make-target.log" 2>&1 ||
    { tail -60 "$build/gcc/make-target.log" >&2; exit 1; }
  done_stage target-libraries "$target_inputs"
fi

# ---- The libraries the program uses --------------------------------------------------
libraries_inputs="$target_inputs $(patch_hash libmad) $(package_version googletest) $(sed -e 's/#.*//' "$here/sources.txt" | sha256sum | cut -c1-16) $(sha256sum < "$here/libraries.sh" | cut -c1-16)"
if stage libraries "$libraries_inputs"; then
  source "$here/libraries.sh"
  build_libraries
  done_stage libraries "$libraries_inputs"
fi

# ---- The finished toolchain, under its key ----------------------------------------------
rm -rf "$final.tmp"
cp -a "$prefix" "$final.tmp"
key_inputs > "$final.tmp/.inputs"
touch "$final.tmp/.complete"
rm -rf "$final"
mv "$final.tmp" "$final"
[[ ${PRESS_GP2X_KEEP_BUILD:-0} == 1 ]] || rm -rf "$build"
log "ready: $final"
echo "$final"
