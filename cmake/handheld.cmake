# The handheld program (PRESS_PLATFORM=handheld), cross-built with
# cmake/gp2x-toolchain.cmake: one static program for the GP2X's Linux 2.4,
# which needs nothing of the firmware's libraries.
#
# The card folder holds the program, stripped and named as the firmware's
# menu starts programs, and its assets beside it; nothing names where the
# folder is, so it works wherever it is put on the card. The strip keeps
# the ARM mapping symbols ($a code, $d data), a few kilobytes that let a
# disassembler, and tools/gp2x/checks/syscalls.py, tell code from the data
# between it.
set(PRESS_CARD_FOLDER ${CMAKE_BINARY_DIR}/card/pressorama)
add_custom_target(card_folder ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PRESS_CARD_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PRESS_CARD_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${PRESS_CARD_FOLDER}
  COMMAND ${CMAKE_STRIP} --wildcard --keep-symbol=$a --keep-symbol=$d --keep-symbol=$t
          -o ${PRESS_CARD_FOLDER}/pressorama.gpe $<TARGET_FILE:pressorama>
  DEPENDS pressorama
  COMMENT "Making the card folder ${PRESS_CARD_FOLDER}"
  VERBATIM)
