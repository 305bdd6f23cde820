# Start-up cost of the optimised programs: every command is a new process, so
# the work the loader does before main counts for each. Unused functions and
# data are dropped, only symbols that must be seen from outside are exported,
# libraries that nothing calls (OpenSSL for a program that never opens a TLS
# connection) are not loaded, and relative relocations are packed. The C++
# runtime is linked in, not loaded: only the texture compression module
# brings its own, and nothing C++ crosses into it. The runtime's symbols stay
# out of the programs' exported table, so the module never binds to them. A
# program that calls a C++ library directly sets KORVEL_SHARED_CXX_RUNTIME
# and keeps the shared runtime.
# Debug, sanitizer and fuzz builds keep the plain flags.
include(CheckLinkerFlag)

if(NOT KORVEL_SANITIZE AND NOT KORVEL_FUZZ)
  set(korvel_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${korvel_optimised}:-ffunction-sections;-fdata-sections>"
                      "$<${korvel_optimised}:-fvisibility=hidden>"
                      "$<$<AND:${korvel_optimised},$<COMPILE_LANGUAGE:CXX>>:-fvisibility-inlines-hidden>")
  set(korvel_link_flags -Wl,--gc-sections -Wl,--hash-style=gnu -Wl,--as-needed -Wl,-O1)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" KORVEL_LINKER_PACKS_RELOCATIONS)
  if(KORVEL_LINKER_PACKS_RELOCATIONS)
    list(APPEND korvel_link_flags -Wl,-z,pack-relative-relocs)
  endif()
  add_link_options("$<${korvel_optimised}:${korvel_link_flags}>")
  # The image and font libraries (C only) are linked in too, from their
  # archives when the system has them; they stay unexported like the runtime.
  set(KORVEL_STATIC_C_LIBRARY_NAMES fontconfig freetype brotlidec brotlicommon expat png16 jpeg z)
  set(KORVEL_STATIC_C_LIBRARIES "")
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    foreach(name ${KORVEL_STATIC_C_LIBRARY_NAMES})
      find_library(KORVEL_STATIC_${name} NAMES lib${name}.a)
      if(NOT KORVEL_STATIC_${name})
        set(KORVEL_STATIC_C_LIBRARIES "")
        break()
      endif()
      list(APPEND KORVEL_STATIC_C_LIBRARIES ${KORVEL_STATIC_${name}})
    endforeach()
  endif()
  set(korvel_excluded libstdc++.a:libgcc.a:libgcc_eh.a)
  foreach(name ${KORVEL_STATIC_C_LIBRARY_NAMES})
    string(APPEND korvel_excluded ":lib${name}.a")
  endforeach()
  set(korvel_program_link_flags -static-libstdc++ -static-libgcc -Wl,--exclude-libs,${korvel_excluded})
  # The functions that run at every start and end (cmake/startup_functions.txt,
  # written by cmake/startup_functions.sh) go together at the front of the
  # code: spread over the whole program, a command's start touched a page of
  # code in twenty places, each a fault on the way in and more to take down
  # on the way out. Each function has its own section (-ffunction-sections);
  # the linker's own script for these programs, with those sections named
  # first in .text, is given back to it. A separate output section would do
  # the same, but profilers that know code only by .text lose its names.
  set(korvel_startup_list "${CMAKE_CURRENT_LIST_DIR}/startup_functions.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${korvel_startup_list}")
  if(EXISTS "${korvel_startup_list}" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(korvel_probe_source "${CMAKE_BINARY_DIR}/startup_order_probe.cpp")
    file(WRITE "${korvel_probe_source}" "int main() { return 0; }\n")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${korvel_link_flags} ${korvel_program_link_flags}
                            -Wl,--verbose "${korvel_probe_source}" -o "${CMAKE_BINARY_DIR}/startup_order_probe"
                    OUTPUT_VARIABLE korvel_linker_verbose ERROR_QUIET RESULT_VARIABLE korvel_probe_result)
    string(REGEX MATCH "\n=+\n(.*)\n=+\n" korvel_default_script "${korvel_linker_verbose}")
    set(korvel_default_script "${CMAKE_MATCH_1}")
    set(korvel_hot_line "    *(.text.hot .text.hot.*)\n")
    string(FIND "${korvel_default_script}" "${korvel_hot_line}" korvel_hot_at)
    if(korvel_probe_result EQUAL 0 AND NOT korvel_hot_at EQUAL -1)
      file(STRINGS "${korvel_startup_list}" korvel_startup_functions REGEX "^[A-Za-z0-9_.$]+$")
      list(TRANSFORM korvel_startup_functions PREPEND "    *(.text.")
      list(TRANSFORM korvel_startup_functions APPEND ")\n")
      list(JOIN korvel_startup_functions "" korvel_startup_sections)
      string(REPLACE "${korvel_hot_line}" "${korvel_hot_line}${korvel_startup_sections}" korvel_startup_script_text
                     "${korvel_default_script}")
      # Named after its content, so that a changed list changes the link
      # command and every program is linked again.
      string(MD5 korvel_startup_hash "${korvel_startup_script_text}")
      set(korvel_startup_script "${CMAKE_BINARY_DIR}/startup_order-${korvel_startup_hash}.ld")
      file(WRITE "${korvel_startup_script}" "${korvel_startup_script_text}\n")
      check_linker_flag(CXX "-Wl,-T,${korvel_startup_script}" KORVEL_LINKER_TAKES_STARTUP_SCRIPT)
      if(KORVEL_LINKER_TAKES_STARTUP_SCRIPT)
        list(APPEND korvel_program_link_flags "-Wl,-T,${korvel_startup_script}")
      endif()
    endif()
  endif()
  add_link_options("$<$<AND:${korvel_optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVEL_SHARED_CXX_RUNTIME>>>>:${korvel_program_link_flags}>")
endif()
