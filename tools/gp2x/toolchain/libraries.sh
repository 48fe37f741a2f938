# The libraries the program uses, each from its Debian source package,
# built static with the GP2X toolchain. Sourced by build.sh, which
# defines $build, $prefix, $sysroot, $target and $jobs and sources
# sources.sh (unpack_source, unpack_orig, apply_patches).
#
# Two copies of SDL: the handheld's, with OSS sound only (/dev/dsp, as its
# firmware has) and no video, in the sysroot; and one for running the PC
# program and the tests under qemu, with the dummy and disk sound drivers
# and the dummy video driver besides, in $prefix/pc (SDL_mixer is built
# against each).

gp2x_cflags="-march=armv4t -marm -mfloat-abi=soft -O2 -g"
# The old configure scripts know neither musl nor ARM EABI triplets; the
# compiler is named outright, so the host triplet only has to be Linux on ARM.
autoconf_host=(--host=arm-linux --build="$(gcc -dumpmachine)")
export CC=$target-gcc CXX=$target-g++ AR=$target-ar RANLIB=$target-ranlib STRIP=$target-strip

# Builds with ./configure && make && make install, quietly, logging to
# $build/NAME.log. The install goes under DESTDIR $2 with prefix /usr.
# Everything is static: the toolchain has no shared C library.
autoconf_build() {
  local name=$1 root=$2
  shift 2
  (cd "$build/$name" &&
     PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" \
       CFLAGS="$gp2x_cflags" CPPFLAGS="-I$root/usr/include" LDFLAGS="-static -L$root/usr/lib" \
       ./configure "${autoconf_host[@]}" --prefix=/usr --disable-shared --enable-static "$@" &&
     make -j"$jobs" && make install DESTDIR="$root") > "$build/$name.log" 2>&1 ||
    { tail -40 "$build/$name.log" >&2; exit 1; }
  # Libtool's records hold absolute paths; nothing here uses them.
  rm -f "$root"/usr/lib/*.la
  # sdl-config names its prefix outright: it is made to find it from where
  # it is, so that the toolchain can move.
  [[ ! -f $root/usr/bin/sdl-config ]] ||
    sed -i 's|^prefix=.*|prefix=$(cd "$(dirname "$0")/.." \&\& pwd)|' "$root/usr/bin/sdl-config"
}

build_libraries() {
  local pc=$prefix/pc
  unpack_source zlib "$build/zlib"
  (cd "$build/zlib" && CFLAGS="$gp2x_cflags" CHOST=$target ./configure --static --prefix=/usr &&
     make -j"$jobs" libz.a && make install DESTDIR="$sysroot") > "$build/zlib.log" 2>&1 ||
    { tail -40 "$build/zlib.log" >&2; exit 1; }

  unpack_source lzo2 "$build/lzo2"
  autoconf_build lzo2 "$sysroot"

  unpack_source libpng1.6 "$build/libpng1.6"
  autoconf_build libpng1.6 "$sysroot" --enable-arm-neon=no --disable-tools

  # libmad: the Debian archive this was made on serves the package's .dsc
  # and upstream tarball but not its Debian diff (old source format); our
  # patches (patches/libmad_*) are applied to the tarball: frames that claim
  # more bits than they hold are refused instead of read past. The program
  # also checks every MP3 before the mixer sees it.
  unpack_orig libmad "$build/libmad"
  apply_patches libmad "$build/libmad"
  # -O3: libmad's configure turns -O2 into options GCC no longer has. Its
  # assembly does not say its stack need not be executable; it need not.
  # -fwrapv: its fixed-point arithmetic lets sums of loud samples wrap.
  (cd "$build/libmad" &&
     CFLAGS="${gp2x_cflags/-O2/-O3} -fwrapv -Wa,--noexecstack" LDFLAGS=-static ./configure "${autoconf_host[@]}" --prefix=/usr --disable-shared --enable-static \
       --enable-fpm=arm --disable-debugging &&
     make -j"$jobs" && make install DESTDIR="$sysroot") > "$build/libmad.log" 2>&1 ||
    { tail -40 "$build/libmad.log" >&2; exit 1; }
  rm -f "$sysroot"/usr/lib/*.la

  local sdl_common=(--disable-rpath --disable-loadso --disable-cdrom --disable-joystick --disable-esd --disable-arts
                    --disable-nas --disable-alsa --disable-pulseaudio --disable-video-x11 --disable-video-fbcon
                    --disable-video-directfb --disable-video-ps3 --disable-video-svga --disable-video-ggi
                    --disable-video-aalib --disable-video-caca --disable-video-opengl --disable-input-tslib
                    --enable-oss --enable-pthreads --enable-clock_gettime --disable-assembly)
  local mixer_options=(--disable-music-cmd --disable-music-mod --disable-music-midi --disable-music-ogg
                       --disable-music-flac --disable-music-mp3 --enable-music-mp3-mad-gpl --enable-music-wave
                       --disable-smpegtest --disable-sdltest)
  unpack_source libsdl1.2 "$build/libsdl1.2"
  unpack_source sdl-mixer1.2 "$build/sdl-mixer1.2"
  # The handheld's: OSS only, no video.
  autoconf_build libsdl1.2 "$sysroot" "${sdl_common[@]}" --disable-video --disable-diskaudio --disable-dummyaudio
  autoconf_build sdl-mixer1.2 "$sysroot" "${mixer_options[@]}" --with-sdl-prefix="$sysroot/usr"
  # The PC program's under qemu: the dummy and disk sound drivers and dummy
  # video besides; everything else from the sysroot.
  for name in libsdl1.2 sdl-mixer1.2; do (cd "$build/$name" && make distclean > /dev/null 2>&1) || true; done
  mkdir -p "$pc/usr/lib" "$pc/usr/include"
  autoconf_build libsdl1.2 "$pc" "${sdl_common[@]}" --enable-video --enable-video-dummy --enable-diskaudio \
    --enable-dummyaudio
  autoconf_build sdl-mixer1.2 "$pc" "${mixer_options[@]}" --with-sdl-prefix="$pc/usr" \
    CPPFLAGS="-I$pc/usr/include -I$sysroot/usr/include"

  # GoogleTest and GoogleMock for the tests, from Debian's googletest
  # package (its sources).
  rm -rf "$build/googletest"
  (cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja -DCMAKE_SYSTEM_NAME=Linux \
       -DCMAKE_SYSTEM_PROCESSOR=arm -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
       -DCMAKE_C_FLAGS="$gp2x_cflags" -DCMAKE_CXX_FLAGS="$gp2x_cflags" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib &&
     cmake --build "$build/googletest" -j "$jobs" &&
     DESTDIR="$pc" cmake --install "$build/googletest") > "$build/googletest.log" 2>&1 ||
    { tail -40 "$build/googletest.log" >&2; exit 1; }

  # pkg-config files that find their prefix from where they are, so that
  # the toolchain can move; SDL_mixer's names the MP3 decoder it was built
  # with, for static links.
  sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$sysroot"/usr/lib/pkgconfig/*.pc "$pc"/usr/lib/pkgconfig/*.pc
  sed -i '/^Libs:/a Libs.private: -lmad' "$sysroot"/usr/lib/pkgconfig/SDL_mixer.pc "$pc"/usr/lib/pkgconfig/SDL_mixer.pc
}
