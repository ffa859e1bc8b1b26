# Packs the starter sets into one blob: cmake -DSTARTER_DIR=<this folder> -DOUTPUT=<file> -P pack.cmake
#
# The blob is an index in text followed by the files' bytes:
#   "mirefolio-starter 1\n"
#   for each set: "set <name> <count>\n", then per entry "<offset> <size> <vault path>\n"
#   "\n"
#   the bytes; offsets count from the first byte after the empty line.
# A set's entries come in the order of <name>.list. Each path is taken from the set's own folder,
# or from common/ when the set has no such file; a file found in both is an error. A file used by
# both sets is stored once.
cmake_minimum_required(VERSION 3.25)

set(sets fresh tour)
set(index "mirefolio-starter 1\n")
set(sources "")
set(starts "")
set(offset 0)

foreach(set IN LISTS sets)
  file(STRINGS "${STARTER_DIR}/${set}.list" paths ENCODING UTF-8)
  list(LENGTH paths count)
  string(APPEND index "set ${set} ${count}\n")
  foreach(path IN LISTS paths)
    if(path MATCHES "[][;\\\\]" OR path MATCHES "^/" OR path MATCHES "(^|/)\\.\\.?(/|$)" OR path STREQUAL "")
      message(FATAL_ERROR "starter: ${set}.list: not a plain vault path: '${path}'")
    endif()
    set(own "${STARTER_DIR}/${set}/${path}")
    set(shared "${STARTER_DIR}/common/${path}")
    if(EXISTS "${own}" AND EXISTS "${shared}")
      message(FATAL_ERROR "starter: ${path} is both in ${set}/ and in common/")
    elseif(EXISTS "${own}")
      set(source "${own}")
    elseif(EXISTS "${shared}")
      set(source "${shared}")
    else()
      message(FATAL_ERROR "starter: ${set}.list names ${path}, which is neither in ${set}/ nor in common/")
    endif()
    file(SIZE "${source}" size)
    list(FIND sources "${source}" known)
    if(known EQUAL -1)
      list(APPEND sources "${source}")
      list(APPEND starts ${offset})
      set(at ${offset})
      math(EXPR offset "${offset} + ${size}")
    else()
      list(GET starts ${known} at)
    endif()
    string(APPEND index "${at} ${size} ${path}\n")
  endforeach()
endforeach()
string(APPEND index "\n")

file(WRITE "${OUTPUT}.index" "${index}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E cat "${OUTPUT}.index" ${sources}
  OUTPUT_FILE "${OUTPUT}.tmp"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "starter: could not write ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.index")
