# Cross build for Debian's armel: ARMv5TE, EABI, soft-float, the handheld's
# processor. The compiler is Debian's g++-arm-linux-gnueabi (it brings the C
# library); the other libraries come from a private sysroot made by
# tools/armel-sysroot.sh:
#
#     tools/armel-sysroot.sh build/armel-sysroot
#     cmake -S . -B build/armel -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armel-toolchain.cmake
#
# PRESS_ARMEL_SYSROOT names another sysroot. Programs built here run on a PC
# through CMAKE_CROSSCOMPILING_EMULATOR:
#
#     qemu-arm -cpu arm926 -L SYSROOT PROGRAM
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# -Wno-psabi: the notes that GCC 7.1 changed how some arguments are passed
# concern code built by older compilers; everything here is built by one.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm -mfloat-abi=soft -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm -mfloat-abi=soft -Wno-psabi")

if(NOT PRESS_ARMEL_SYSROOT)
  get_filename_component(PRESS_ARMEL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/armel-sysroot" ABSOLUTE)
endif()
set(PRESS_ARMEL_SYSROOT "${PRESS_ARMEL_SYSROOT}" CACHE PATH "armel sysroot made by tools/armel-sysroot.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRESS_ARMEL_SYSROOT)
if(NOT EXISTS "${PRESS_ARMEL_SYSROOT}/usr/include")
  message(FATAL_ERROR "no armel sysroot at ${PRESS_ARMEL_SYSROOT}: run tools/armel-sysroot.sh ${PRESS_ARMEL_SYSROOT}")
endif()

# The compiler's own sysroot (/usr/arm-linux-gnueabi) stays: the private one
# only adds headers and libraries, searched after the compiler's.
set(CMAKE_FIND_ROOT_PATH "${PRESS_ARMEL_SYSROOT}" /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
      "${PRESS_ARMEL_SYSROOT}/usr/include/arm-linux-gnueabi" "${PRESS_ARMEL_SYSROOT}/usr/include")
endforeach()
# The shared libraries' own dependencies are found in the sysroot at link
# time (PulseAudio keeps its common library in a folder of its own).
set(armel_lib_dirs "${PRESS_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi" "${PRESS_ARMEL_SYSROOT}/lib/arm-linux-gnueabi"
                   "${PRESS_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pulseaudio")
foreach(dir IN LISTS armel_lib_dirs)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${dir} -Wl,-rpath-link,${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -L${dir} -Wl,-rpath-link,${dir}")
endforeach()

set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${PRESS_ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${PRESS_ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PRESS_ARMEL_SYSROOT}")

find_program(PRESS_QEMU_ARM qemu-arm)
if(PRESS_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PRESS_QEMU_ARM};-cpu;arm926;-L;${PRESS_ARMEL_SYSROOT}")
endif()
