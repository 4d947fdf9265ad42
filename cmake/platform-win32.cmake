# Windows: both programs carry their version and a manifest, link their
# runtime statically (they import only KERNEL32 and msvcrt), and are packed
# in a ZIP written for Windows administrators.

# The seam, one file per concern.
target_sources(quillmet_core PRIVATE src/process_win32.cpp src/profile_win32.cpp src/record_win32.cpp src/lock_win32.cpp)
# The record runs once a call, after every start: built for size, so that
# each program stays within its 64 KiB.
set_source_files_properties(src/record_win32.cpp src/event_record.cpp PROPERTIES COMPILE_OPTIONS -Os)
# The checker's questions to the system, one file per concern.
target_sources(quillmet_check_core PRIVATE check/access_win32.cpp check/fix_win32.cpp check/system_win32.cpp)
# The checker reads the Application event log back; the launcher loads its
# event log calls itself, on first use, and imports KERNEL32 alone.
target_link_libraries(quillmet_check_core PUBLIC advapi32)

enable_language(RC)
string(REPLACE "." "," QUILLMET_VERSION_COMMAS "${PROJECT_VERSION}")

# Version resource and manifest for one program.
function(quillmet_windows_resources target description)
  set(QUILLMET_NAME ${target})
  set(QUILLMET_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${target}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/${target}.rc)
endfunction()
quillmet_windows_resources(quillmet "Quillmet event launcher")

# The launcher's message table, so that Event Viewer shows the record's
# entries: written from the IDs and rows of src/event_log_table.h, one a line.
set(QUILLMET_KINDS ${PROJECT_SOURCE_DIR}/src/event_log_table.h)
file(STRINGS ${QUILLMET_KINDS} ids REGEX "^    kEntry[A-Za-z]+ = [0-9]+,")
file(STRINGS ${QUILLMET_KINDS} rows REGEX "^    {kEntry")
set(QUILLMET_MC "LanguageNames=(English=0x409:MSG00409)\n\n")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^    {(kEntry[A-Za-z]+), kEntry[A-Za-z]+}, +// ([^%]*%1)$")
    message(FATAL_ERROR "an event log row that the message table cannot take: ${row}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  set(id "")
  foreach(line IN LISTS ids)
    if(line MATCHES "^    ${name} = ([0-9]+),")
      set(id ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(id STREQUAL "")
    message(FATAL_ERROR "an event log row whose ID has no number: ${row}")
  endif()
  string(APPEND QUILLMET_MC "MessageId=${id}\nSeverity=Success\nLanguage=English\n${text}\n.\n\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLMET_KINDS})
set(QUILLMET_MESSAGES ${PROJECT_BINARY_DIR}/messages)
file(CONFIGURE OUTPUT ${QUILLMET_MESSAGES}/quillmet-messages.mc CONTENT "${QUILLMET_MC}" @ONLY)
string(REGEX REPLACE "windres$" "windmc" QUILLMET_WINDMC "${CMAKE_RC_COMPILER}")
add_custom_command(
  OUTPUT ${QUILLMET_MESSAGES}/quillmet-messages.rc ${QUILLMET_MESSAGES}/MSG00409.bin
  COMMAND ${QUILLMET_WINDMC} -r ${QUILLMET_MESSAGES} -h ${QUILLMET_MESSAGES} ${QUILLMET_MESSAGES}/quillmet-messages.mc
  DEPENDS ${QUILLMET_MESSAGES}/quillmet-messages.mc
  COMMENT "Writing the launcher's message table")
target_sources(quillmet PRIVATE ${QUILLMET_MESSAGES}/quillmet-messages.rc)
target_include_directories(quillmet PRIVATE ${QUILLMET_MESSAGES})
quillmet_windows_resources(quillmet-check "Quillmet configuration checker")
quillmet_windows_resources(once-per "Quillmet once-per: an action once per interval")

# No DLL beside the programs, and no link time inside them.
foreach(program quillmet quillmet-check once-per)
  target_link_options(${program} PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections
                      -Wl,--no-insert-timestamp)
endforeach()

# Text files for Windows get CRLF line ends.
function(quillmet_crlf_copy from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/${to} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endfunction()
quillmet_crlf_copy(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt README.txt)
quillmet_crlf_copy(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
quillmet_crlf_copy(${PROJECT_SOURCE_DIR}/examples/Quillmet-windows.INI Quillmet.INI.example)
# The installer's own Quillmet.INI (the ZIP holds none).
quillmet_crlf_copy(${PROJECT_SOURCE_DIR}/packaging/windows/Quillmet.INI Quillmet.INI)
set(QUILLMET_TASK_EXAMPLES README.txt on-battery.xml disk-predicts-failure.xml thermal.xml)
foreach(example ${QUILLMET_TASK_EXAMPLES})
  quillmet_crlf_copy(${PROJECT_SOURCE_DIR}/examples/windows-tasks/${example} examples/${example})
endforeach()

# The warning codes' reference, quillmet-check(1) as plain text, for a
# machine that has no man.
find_program(QUILLMET_MANDOC mandoc)
if(QUILLMET_MANDOC)
  execute_process(COMMAND ${QUILLMET_MANDOC} -T ascii -O width=78 ${PROJECT_SOURCE_DIR}/man/quillmet-check.1
                  OUTPUT_VARIABLE page COMMAND_ERROR_IS_FATAL ANY)
  # mandoc's bold and underline are overstrikes: keep the letters alone.
  string(ASCII 8 backspace)
  string(REGEX REPLACE "[^\n]${backspace}" "" page "${page}")
  file(WRITE ${PROJECT_BINARY_DIR}/quillmet-check.1.txt "${page}")
  quillmet_crlf_copy(${PROJECT_BINARY_DIR}/quillmet-check.1.txt quillmet-check.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/quillmet-check.1)
else()
  message(WARNING "mandoc is missing: the ZIP and the MSI lack quillmet-check.txt (scripts/install-deps)")
endif()

# Unpacked into C:\Program Files (x86) (or any folder), the ZIP gives the
# installer's layout: ...\Quillmet\quillmet.exe.
install(TARGETS quillmet quillmet-check once-per RUNTIME DESTINATION Quillmet)
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
              ${PROJECT_BINARY_DIR}/Quillmet.INI.example DESTINATION Quillmet)
if(QUILLMET_MANDOC)
  install(FILES ${PROJECT_BINARY_DIR}/quillmet-check.txt DESTINATION Quillmet)
endif()
foreach(example ${QUILLMET_TASK_EXAMPLES})
  install(FILES ${PROJECT_BINARY_DIR}/examples/${example} DESTINATION Quillmet/examples)
endforeach()

set(CPACK_PACKAGE_NAME quillmet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME win64)
endif()
include(CPack)
