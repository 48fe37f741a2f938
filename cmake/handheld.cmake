# The handheld program (PRESS_PLATFORM=handheld, cross-built with
# cmake/armel-toolchain.cmake). Its firmware has none of our libraries and an
# older C library than ours, so:
# - libpng, zlib, LZO, libstdc++ and libgcc are linked in statically;
# - SDL and SDL_mixer cannot be (Debian builds them against ALSA, PulseAudio
#   and FluidSynth, which have no static archives), so they are shipped in
#   the card folder's lib/ with everything they load, the C library too;
# - the program loads them with the C library's loader from that folder,
#   which fixes where the card folder goes: PRESS_CARD_DIR on the device;
#   tools/handheld-libraries.sh points each library at its neighbours.
set(PRESS_CARD_DIR /mnt/sd/pressorama CACHE PATH "Where the card folder is on the handheld")

foreach(lib png16 z lzo2)
  find_library(PRESS_STATIC_${lib} NAMES lib${lib}.a REQUIRED)
endforeach()
# The find modules may have set per-configuration locations, which win over
# the plain one: all of them point at the archive.
foreach(target_lib PNG::PNG=png16 ZLIB::ZLIB=z)
  string(REGEX REPLACE "=.*" "" target ${target_lib})
  string(REGEX REPLACE ".*=" "" lib ${target_lib})
  foreach(property IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG)
    set_target_properties(${target} PROPERTIES ${property} "${PRESS_STATIC_${lib}}")
  endforeach()
endforeach()
set_target_properties(PkgConfig::LZO2 PROPERTIES INTERFACE_LINK_LIBRARIES "${PRESS_STATIC_lzo2}")

target_link_options(pressorama PRIVATE -static-libstdc++ -static-libgcc
                    LINKER:--dynamic-linker=${PRESS_CARD_DIR}/lib/ld-linux.so.3)
set_target_properties(pressorama PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/lib")

# The card folder: the program (named as the firmware's menu starts
# programs), its assets, and lib/ with the shared libraries it loads.
set(PRESS_CARD_FOLDER ${CMAKE_BINARY_DIR}/card/pressorama)
add_custom_target(card_folder ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PRESS_CARD_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PRESS_CARD_FOLDER}/lib
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${PRESS_CARD_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pressorama> ${PRESS_CARD_FOLDER}/pressorama.gpe
  COMMAND ${CMAKE_SOURCE_DIR}/tools/handheld-libraries.sh ${PRESS_CARD_FOLDER}/pressorama.gpe ${PRESS_CARD_FOLDER}/lib
          ${PRESS_ARMEL_SYSROOT}
  DEPENDS pressorama
  COMMENT "Making the card folder ${PRESS_CARD_FOLDER}")
