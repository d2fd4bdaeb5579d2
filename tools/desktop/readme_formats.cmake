# Writes the table of formats into README.md, between its two marker lines, from the list in
# formats.cmake:
#   cmake -P tools/desktop/readme_formats.cmake
# The unit tests check that README.md is current.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/formats.cmake)

get_filename_component(readme "${CMAKE_CURRENT_LIST_DIR}/../../README.md" ABSOLUTE)
file(READ "${readme}" text)
string(FIND "${text}" "${VANTREL_FORMATS_BEGIN}\n" begin)
string(FIND "${text}" "${VANTREL_FORMATS_END}\n" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${readme}: the marker lines of the table of formats are missing")
endif()
string(LENGTH "${VANTREL_FORMATS_BEGIN}\n" begin_length)
math(EXPR table_at "${begin} + ${begin_length}")
string(SUBSTRING "${text}" 0 ${table_at} head)
string(SUBSTRING "${text}" ${end} -1 tail)
vantrel_format_readme_table(table)
set(updated "${head}${table}${tail}")
if(updated STREQUAL text)
  message(STATUS "README.md: the table of formats is current")
else()
  file(WRITE "${readme}" "${updated}")
  message(STATUS "README.md: the table of formats rewritten")
endif()
