# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the build.
if(TAVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Sanitizer defaults compiled into every target made from here on (see the file).
  add_library(sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp)
  link_libraries(sanitizer_defaults)
endif()
# The fuzz targets need clang. Their coverage instrumentation is given in tests/fuzz to
# them and to the libraries they link, and to nothing else: the tests, the viewer and the
# libraries no fuzz target runs build and run quicker without it.
if(TAVO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAVO_FUZZ needs clang (CXX=clang++)")
endif()
