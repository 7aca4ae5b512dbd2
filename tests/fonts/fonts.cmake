# The fonts of the tests and benchmarks: exactly the files font-files.txt
# lists, linked into one folder of the build tree, and a fontconfig
# configuration that names only that folder (no system configuration, no
# user fonts). NIMBREL_TEST_FONT_CONFIG is its path; tests and benchmarks
# point FONTCONFIG_FILE there before anything asks fontconfig.
set(list_file ${CMAKE_CURRENT_LIST_DIR}/font-files.txt)
set(font_root ${CMAKE_BINARY_DIR}/test-fonts)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})

# A fresh folder each time, so a line taken out of the list takes its font
# away too.
file(REMOVE_RECURSE ${font_root}/files)
file(MAKE_DIRECTORY ${font_root}/files)
file(STRINGS ${list_file} lines REGEX "^[^#]")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ ]+) +(/[^ ]+)$")
    message(FATAL_ERROR "${list_file}: not \"PACKAGE /path/of/font\": ${line}")
  endif()
  set(package ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The test font ${path} is missing: scripts/deps.sh --test installs ${package}")
  endif()
  get_filename_component(name ${path} NAME)
  if(EXISTS ${font_root}/files/${name})
    message(FATAL_ERROR "${list_file}: two test fonts are named ${name}")
  endif()
  file(CREATE_LINK ${path} ${font_root}/files/${name} SYMBOLIC)
endforeach()

set(NIMBREL_TEST_FONT_DIR ${font_root}/files)
set(NIMBREL_TEST_FONT_CACHE ${font_root}/cache)
set(NIMBREL_TEST_FONT_CONFIG ${font_root}/fonts.conf)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fonts.conf.in ${NIMBREL_TEST_FONT_CONFIG} @ONLY)
