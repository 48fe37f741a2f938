# Cross build for the GP2X F100/F200: ARMv4T, ARM state, soft float, one
# static program for Linux 2.4 with the old ARM ABI. The toolchain is ours,
# built from Debian's packages by tools/gp2x/toolchain/build.sh, which prints its
# folder:
#
#     cmake -S . -B build/gp2x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x-toolchain.cmake \
#           -DPRESS_GP2X_TOOLCHAIN="$(tools/gp2x/toolchain/build.sh)"
#
# The handheld program (-DPRESS_PLATFORM=handheld) links the handheld's SDL
# (OSS sound, no video); the PC program and the tests link the copy with the
# dummy and disk sound drivers and run here under qemu-arm -cpu ti925t, an
# ARMv4T core.
if(NOT PRESS_GP2X_TOOLCHAIN)
  message(FATAL_ERROR "set PRESS_GP2X_TOOLCHAIN to the folder tools/gp2x/toolchain/build.sh prints")
endif()
set(PRESS_GP2X_TOOLCHAIN "${PRESS_GP2X_TOOLCHAIN}" CACHE PATH "GP2X toolchain made by tools/gp2x/toolchain/build.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRESS_GP2X_TOOLCHAIN PRESS_PLATFORM)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(gp2x_target arm-linux-musleabi)
set(CMAKE_C_COMPILER "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-gcc")
set(CMAKE_CXX_COMPILER "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-g++")
set(CMAKE_AR "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-ar" CACHE FILEPATH "")
set(CMAKE_NM "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-nm" CACHE FILEPATH "")
set(CMAKE_RANLIB "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-ranlib" CACHE FILEPATH "")
set(CMAKE_STRIP "${PRESS_GP2X_TOOLCHAIN}/bin/${gp2x_target}-strip" CACHE FILEPATH "")
# -Wno-psabi: GCC notes where GCC 7.1 changed how some arguments are passed
# on ARM; everything here is built by one compiler, so no call crosses it.
set(CMAKE_C_FLAGS_INIT "-march=armv4t -marm -mfloat-abi=soft -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -marm -mfloat-abi=soft -Wno-psabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(gp2x_sysroot "${PRESS_GP2X_TOOLCHAIN}/${gp2x_target}")
set(CMAKE_SYSROOT "${gp2x_sysroot}")
if(PRESS_PLATFORM STREQUAL "handheld")
  set(gp2x_roots "${gp2x_sysroot}")
else()
  set(gp2x_roots "${PRESS_GP2X_TOOLCHAIN}/pc" "${gp2x_sysroot}")
endif()
set(CMAKE_FIND_ROOT_PATH ${gp2x_roots})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The libraries' pkg-config files find their prefix from where they are;
# everything is static, so their private libraries are linked too.
set(gp2x_pkgconfig "")
foreach(root IN LISTS gp2x_roots)
  list(APPEND gp2x_pkgconfig "${root}/usr/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" gp2x_pkgconfig "${gp2x_pkgconfig}")
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${gp2x_pkgconfig}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# No X11 for the GP2X: the PC program built here runs headless only.
set(PRESS_WINDOW OFF CACHE BOOL "The PC backend opens a window when there is a display (needs X11)")

find_program(PRESS_QEMU_ARM qemu-arm)
if(PRESS_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PRESS_QEMU_ARM};-cpu;ti925t")
endif()
