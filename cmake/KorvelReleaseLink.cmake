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
  # on the way out. Each function has its own section (-ffunction-sections),
  # and a script added to the linker's own gathers the named ones first.
  set(korvel_startup_list "${CMAKE_CURRENT_LIST_DIR}/startup_functions.txt")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${korvel_startup_list}")
  if(EXISTS "${korvel_startup_list}")
    file(STRINGS "${korvel_startup_list}" korvel_startup_functions REGEX "^[A-Za-z0-9_.$]+$")
    list(TRANSFORM korvel_startup_functions PREPEND "    *(.text.")
    list(TRANSFORM korvel_startup_functions APPEND ")")
    list(JOIN korvel_startup_functions "\n" korvel_startup_sections)
    set(korvel_startup_script "${CMAKE_BINARY_DIR}/startup_order.ld")
    file(WRITE "${korvel_startup_script}.new"
         "SECTIONS\n{\n  .text.startup_order :\n  {\n${korvel_startup_sections}\n  }\n}\nINSERT BEFORE .text;\n")
    file(COPY_FILE "${korvel_startup_script}.new" "${korvel_startup_script}" ONLY_IF_DIFFERENT)
    check_linker_flag(CXX "-Wl,-T,${korvel_startup_script}" KORVEL_LINKER_ORDERS_STARTUP)
    if(KORVEL_LINKER_ORDERS_STARTUP)
      list(APPEND korvel_program_link_flags "-Wl,-T,${korvel_startup_script}")
    endif()
  endif()
  add_link_options("$<$<AND:${korvel_optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:KORVEL_SHARED_CXX_RUNTIME>>>>:${korvel_program_link_flags}>")
endif()
