cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
# Renders a bundled mesh in render modes 1 to 7 with tavo --screenshot (no display) and
# checks that the seven PNG files exist and differ from each other.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(hashes "")
foreach(mode 1 2 3 4 5 6 7)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY
                          ${TAVO} --screenshot ${OUT}/mode${mode}.png --size 320x240 --mode ${mode} --orbit 60,20 ${MESH}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tavo --screenshot failed in mode ${mode}: ${err}")
  endif()
  file(READ ${OUT}/mode${mode}.png header LIMIT 8 HEX)
  if(NOT header STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "mode${mode}.png is not a PNG file")
  endif()
  file(SHA256 ${OUT}/mode${mode}.png hash)
  if(hash IN_LIST hashes)
    message(FATAL_ERROR "mode${mode}.png is the same picture as an earlier mode")
  endif()
  list(APPEND hashes ${hash})
endforeach()
message(STATUS "seven different pictures in ${OUT}")
