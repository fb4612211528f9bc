# Compiler settings and the layer rule shared by every target.
#   corvane_layer(name ...): one folder, one static library of launcher code, small
#     and strict (no exceptions, no RTTI, warnings as errors, functions the linker
#     can drop), that sees only its own headers and those of the layers it names.
#   corvane_tool(target): test tools and tests; warnings still errors.
# The native test build gives every target AddressSanitizer and UBSan; the native
# release build (CORVANE_SANITIZE=OFF) makes the corvane tool that is shipped.

set(CORVANE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=0 _WIN32_WINNT=0x0601 WINVER=0x0601)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CORVANE_ARCH x86_64)
  else()
    set(CORVANE_ARCH i686)
  endif()
else()
  set(CORVANE_ARCH native)
  option(CORVANE_SANITIZE "Build with AddressSanitizer and UBSan" ON)
  if(CORVANE_SANITIZE)
    set(CORVANE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${CORVANE_SANITIZE_FLAGS} -g)
    add_link_options(${CORVANE_SANITIZE_FLAGS})
  endif()
  # The fuzzing build (clang, tools/fuzz.sh): every library gets libFuzzer's coverage
  # instrumentation, and fuzz/ adds the fuzzer executables. clang knows no gnu_printf
  # format attribute (the generator's); the g++ builds still check those formats.
  # clang also warns that the empty JNI reference structs inside extern "C" would
  # differ in size in C; they are only ever used through pointers.
  option(CORVANE_FUZZ "Instrument for libFuzzer and build the fuzz targets (clang)" OFF)
  if(CORVANE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link -Wno-ignored-attributes)
    list(APPEND CORVANE_WARNINGS -Wno-extern-c-compat)
  endif()
endif()

# No -fdata-sections: on PE targets it puts zero-initialised statics into .data
# sections of their own instead of .bss, so every static buffer would be stored in
# the launcher file (11 KiB of zeros once output capture was in).
# No unwind tables: the launcher code throws and catches no exceptions. On x86_64 the
# system's exception dispatch then takes launcher frames for leaf frames; that only
# changes how a crash's stack is walked (the runtime catches its own faults in its
# own frames, which lie above the launcher's), and keeps 6 KiB of tables out of the
# x86_64 launcher.
# Function sections let the linker drop unused functions, but on x86_64 the assembler
# pads every code section to 16 bytes: there that padding costs more than the few
# unused functions it would drop (the i686 sections are padded to 4 bytes only).
# Test hooks are dropped on both through a section of their own (launcher/base/code_placement.h).
# Windows: link-time optimisation, which drops the functions no one calls and
# inlines across files (2.5 KiB of the x86_64 launcher, 1 KiB of the i686 one). The
# objects are fat (real code beside the compiler's intermediate form), so that
# tools/check_layers.py still reads their symbols with the plain nm, and the tests
# and tools link that real code without the optimisation (corvane_tool: -fno-lto).
# The launcher's link is given the launcher code's compiler options, since that is
# where the code is compiled now, and names libgcc's stack probe (___chkstk_ms) as
# needed from the start: unless a member of libgcc is loaded before the optimised
# code is, the linker (binutils 2.40) crashes on this link (found by trial, on both
# launchers). The x86_64 code calls the probe anyway; in the i686 launcher it is 44
# bytes never called.
function(corvane_production target)
  set(codegen -fno-asynchronous-unwind-tables)
  if(NOT CORVANE_ARCH STREQUAL "x86_64")
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
  # i686: call arguments are pushed instead of stored into space each prologue
  # reserves, a far smaller encoding (about 3 KiB of the launcher). The compiler
  # allows that only without its stack-probe call, so frames of a page or more are
  # probed inline instead, page by page from the top as the stack guard page needs
  # (-fstack-clash-protection). The stack is kept at the 4-byte alignment the 32-bit
  # Windows ABI gives rather than 16 (the code uses no SSE), which drops the padding
  # before each call (another 2.5 KiB).
  if(CORVANE_ARCH STREQUAL "i686")
    list(APPEND codegen -mno-accumulate-outgoing-args -mno-stack-arg-probe
      -fstack-clash-protection -mpreferred-stack-boundary=2)
  endif()
  # Data aligned as the ABI needs and no more: the compiler would otherwise align
  # every larger array and string to 16 or 32 bytes for faster copies, padding
  # the launcher's read-only data by some 240 bytes for copies it makes rarely.
  # Then link-time optimisation (above), with code chosen for size even where it is
  # slower (-Oz over -Os: 430 bytes of x86_64 code, 300 of i686 code), and without
  # interprocedural constant propagation, after which the inliner copies more code
  # than the constants save (another 500 bytes of x86_64 code; 350 bytes of i686
  # code and 300 of its relocations). Three more transformations that -Oz keeps
  # make this code larger, not smaller: hoisting expressions that several branches
  # compute into the block before them (48 bytes of x86_64 code, 56 of i686 code),
  # merging equal tails of blocks (48, 28) and shrink-wrapping, which gives the early
  # returns that need no saved registers a path and an epilogue of their own (32, 32);
  # together 144 bytes of x86_64 code and 120 of i686 code.
  if(WIN32)
    list(APPEND codegen -malign-data=abi -flto=auto -Oz -fno-ipa-cp -fno-code-hoisting
      -fno-tree-tail-merge -fno-shrink-wrap)
    target_compile_options(${target} PRIVATE -ffat-lto-objects)
    target_link_options(${target} PRIVATE ${codegen} -Wl,-u,___chkstk_ms)
  endif()
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics> ${codegen})
endfunction()

# The include root of one folder: a directory in the build tree holding only a
# link named after the folder, so that "folder/header.h" resolves for the targets
# given this root and for no others. The layers live under launcher/; resources/,
# shared with the generator and the tests, stays at the top.
function(corvane_include_root folder result)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  set(source ${PROJECT_SOURCE_DIR}/launcher/${folder})
  if(NOT IS_DIRECTORY ${source})
    set(source ${PROJECT_SOURCE_DIR}/${folder})
  endif()
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  set(${result} ${root} PARENT_SCOPE)
endfunction()

# corvane_layer(name [PORTABLE files...] [WINDOWS files...] [DEPENDS layers...])
# Portable files build everywhere (the native build runs them under the
# sanitizers); Windows files only in the Windows builds. A layer links the layers
# below it and nothing else: including a header of any other folder fails to
# compile, and tools/check_layers.py fails the build when a library calls into
# one it does not name.
function(corvane_layer name)
  cmake_parse_arguments(LAYER "" "" "PORTABLE;WINDOWS;DEPENDS" ${ARGN})
  set(sources ${LAYER_PORTABLE})
  if(WIN32)
    list(APPEND sources ${LAYER_WINDOWS})
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  corvane_production(${name})
  corvane_include_root(${name} root)
  target_include_directories(${name} PUBLIC ${root})
  set(depends)
  foreach(dependency IN LISTS LAYER_DEPENDS)
    if(TARGET ${dependency})
      list(APPEND depends ${dependency})
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC resources ${depends})
  set_property(GLOBAL APPEND PROPERTY CORVANE_LAYERS ${name})
  set_property(GLOBAL PROPERTY CORVANE_LAYER_DEPENDS_${name} "${depends}")
endfunction()

# A build step that checks every layer library's undefined symbols against the
# libraries it may use (tools/check_layers.py); runs after all of them are built.
function(corvane_layer_check)
  get_property(layers GLOBAL PROPERTY CORVANE_LAYERS)
  set(arguments)
  foreach(layer IN LISTS layers)
    get_property(depends GLOBAL PROPERTY CORVANE_LAYER_DEPENDS_${layer})
    string(REPLACE ";" "," depends "${depends}")
    list(APPEND arguments "${layer}=$<TARGET_FILE:${layer}>:${depends}")
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/check_layers.py --nm ${CMAKE_NM}
      ${arguments}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
    DEPENDS ${layers} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
    COMMENT "Checking that every layer calls only the layers below it"
    VERBATIM)
  add_custom_target(layer_check ALL DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
endfunction()

function(corvane_tool target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/launcher)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -fno-lto)
  endif()
endfunction()
