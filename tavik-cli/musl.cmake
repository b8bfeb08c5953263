# Building executables statically against musl (Debian's musl-tools) instead
# of glibc. There is no libstdc++ for musl, so the shim uses only header-only
# parts of the C++ library (string_view, optional, span) and defines its own
# operator new; the sources are compiled a second time with musl's headers in
# place of glibc's, and linked by hand with musl's start files and libc.
#
# Sets TAVIK_MUSL_UNAVAILABLE to the reason musl cannot be used here, or to
# an empty string when it can.

# Debian's multiarch names: x86_64-linux-gnu -> x86_64-linux-musl.
string(REPLACE "-gnu" "-musl" musl_triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
set(MUSL_INCLUDE_DIR /usr/include/${musl_triplet})
set(MUSL_LIB_DIR /usr/lib/${musl_triplet})

set(TAVIK_MUSL_UNAVAILABLE "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TAVIK_MUSL_UNAVAILABLE "the musl build is set up for g++, not ${CMAKE_CXX_COMPILER_ID}")
elseif(TAVIK_SANITIZE)
  set(TAVIK_MUSL_UNAVAILABLE "the sanitizer runtimes need glibc")
else()
  foreach(file ${MUSL_INCLUDE_DIR}/stdlib.h ${MUSL_LIB_DIR}/crt1.o ${MUSL_LIB_DIR}/libc.a)
    if(NOT EXISTS ${file})
      set(TAVIK_MUSL_UNAVAILABLE "${file} is missing (apt-get install musl-dev)")
      break()
    endif()
  endforeach()
endif()

if(TAVIK_MUSL_UNAVAILABLE STREQUAL "")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  # libstdc++'s own headers, in the compiler's order: .../c++/N and its target folder.
  set(libstdcxx_include_dirs ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  list(FILTER libstdcxx_include_dirs INCLUDE REGEX "/c\\+\\+/")

  set(musl_compile_options -nostdinc)
  foreach(dir ${libstdcxx_include_dirs} ${MUSL_INCLUDE_DIR} ${gcc_include})
    # SHELL: keeps each "-isystem DIR" pair, which CMake would otherwise de-duplicate.
    list(APPEND musl_compile_options "SHELL:-isystem ${dir}")
  endforeach()
  # libstdc++'s os_defines.h asks glibc's version macro, which musl lacks.
  list(APPEND musl_compile_options "-D__GLIBC_PREREQ(a,b)=0" -ffunction-sections -fdata-sections)
endif()

# Compiles `target`'s own sources against musl and links it statically with
# musl's start files and libc.
# With `pie`, a static position-independent executable, whose start file
# (rcrt1.o) applies its own relocations.
function(tavik_musl_executable target)
  cmake_parse_arguments(arg "PIE" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${musl_compile_options})
  # Start files before the objects, then libc, libgcc and the end file.
  if(arg_PIE)
    target_link_options(${target} PRIVATE -nostdlib ${MUSL_LIB_DIR}/rcrt1.o ${MUSL_LIB_DIR}/crti.o)
  else()
    target_link_options(${target} PRIVATE -static -nostdlib ${MUSL_LIB_DIR}/crt1.o ${MUSL_LIB_DIR}/crti.o)
  endif()
  target_link_libraries(${target} PRIVATE ${MUSL_LIB_DIR}/libc.a ${libgcc} ${MUSL_LIB_DIR}/crtn.o)
endfunction()

# The shim: `sources` compiled once more against musl, plus the executable's
# own malloc (see src/util/arena_malloc.cc) and the libstdc++ functions the
# headers call out of line (src/util/libstdcxx_musl.cc).
# The objects are compiled once and shared by every shim executable.
function(tavik_link_with_musl target sources)
  if(NOT TARGET tavik_core_musl)
    add_library(tavik_core_musl OBJECT ${sources})
    target_include_directories(tavik_core_musl PUBLIC src src/bin/tavik_clang_shim)
    target_compile_options(tavik_core_musl PRIVATE ${musl_compile_options})
    target_compile_definitions(tavik_core_musl PRIVATE TAVIK_LIBC_PROTECTS_RELRO=0)
  endif()
  target_sources(${target} PRIVATE src/util/arena_malloc.cc src/util/libstdcxx_musl.cc)
  target_link_libraries(${target} PRIVATE tavik_core_musl)
  tavik_musl_executable(${target} ${ARGN})
endfunction()
