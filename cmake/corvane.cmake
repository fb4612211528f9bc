# Compiler settings shared by every target.
#   corvane_production(target): launcher code, small and strict: no exceptions,
#     no RTTI, warnings as errors, sections the linker can drop.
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
endif()

function(corvane_production target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(corvane_tool target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
