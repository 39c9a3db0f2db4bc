# The built-in antenna table is generated at build time from the committed
# name list and the NGS antenna calibration file of Debian's rtklib package.
find_program(VESK_PERL perl REQUIRED)
set(VESK_NGS_PCV /usr/share/rtklib/ngs_abs.pcv CACHE FILEPATH "NGS antenna calibration file of Debian's rtklib package")
if(NOT EXISTS ${VESK_NGS_PCV})
  message(FATAL_ERROR "The antenna table needs ${VESK_NGS_PCV}: install Debian's rtklib package (scripts/setup.sh does).")
endif()
set(VESK_ANTENNA_ROWS ${CMAKE_BINARY_DIR}/generated/antennatabledata.cpp)
add_custom_command(
  OUTPUT ${VESK_ANTENNA_ROWS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${VESK_PERL} ${CMAKE_SOURCE_DIR}/scripts/gen_antenna_table.pl
          ${CMAKE_SOURCE_DIR}/scripts/antenna_names.txt ${VESK_NGS_PCV} ${VESK_ANTENNA_ROWS}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen_antenna_table.pl ${CMAKE_SOURCE_DIR}/scripts/antenna_names.txt ${VESK_NGS_PCV}
  COMMENT "Generating the antenna table"
  VERBATIM)
target_sources(vesk_core PRIVATE ${VESK_ANTENNA_ROWS})
