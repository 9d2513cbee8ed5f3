# Helpers shared by every folder's CMakeLists.

# Adds every subfolder of DIR that has a CMakeLists.txt, so a new area joins the build by itself.
function(postrider_add_subdirs DIR)
  file(GLOB children RELATIVE ${DIR} ${DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${DIR}/${child} AND EXISTS ${DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${DIR}/${child})
    endif()
  endforeach()
endfunction()

# The one X display that every test under Wine shares: a test that shows windows or boxes on it,
# or reads the foreground window or the focus, takes this lock (RESOURCE_LOCK "${POSTRIDER_DESKTOP_LOCK}"),
# so that no other test's window comes forward or takes the focus meanwhile.
set(POSTRIDER_DESKTOP_LOCK desktop)

# postrider_discovered_locks(TARGET LOCKS): every test that gtest_discover_tests found in TARGET
# takes all of LOCKS (a list; call it after gtest_discover_tests). Given in gtest_discover_tests'
# own PROPERTIES, a list of locks would keep only its first name.
function(postrider_discovered_locks TARGET LOCKS)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_locks.cmake")
  file(WRITE "${file}" "if(${TARGET}_TESTS)\n"
                       "  set_tests_properties(\${${TARGET}_TESTS} PROPERTIES RESOURCE_LOCK \"${LOCKS}\")\n"
                       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# postrider_gtest(NAME SOURCES... LIBS ...): a GoogleTest executable run under Wine by ctest.
function(postrider_gtest NAME)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# postrider_agent_library(NAME SOURCES...): one area of the agent; Postrider.exe links them all.
function(postrider_agent_library NAME)
  add_library(${NAME} STATIC ${ARGN})
  target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY POSTRIDER_AGENT_LIBS ${NAME})
endfunction()

# postrider_widl(IDL HEADER h IIDS c TYPELIB tlb [COMMENT text]): the rule that compiles an IDL
# file with widl into its header, the source of its identifiers and its type library.
function(postrider_widl IDL)
  cmake_parse_arguments(W "" "HEADER;IIDS;TYPELIB;COMMENT" "" ${ARGN})
  get_filename_component(out_dir ${W_HEADER} DIRECTORY)
  set(comment)
  if(W_COMMENT)
    set(comment COMMENT ${W_COMMENT})
  endif()
  add_custom_command(
    OUTPUT ${W_HEADER} ${W_IIDS} ${W_TYPELIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND x86_64-w64-mingw32-widl --win64
            -I/usr/include/wine/wine/windows -L /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
            -h -H ${W_HEADER} -u -U ${W_IIDS} -t -T ${W_TYPELIB} ${IDL}
    DEPENDS ${IDL}
    ${comment}
    VERBATIM)
endfunction()

# The system libraries the agent and its tests link.
set(POSTRIDER_SYSTEM_LIBS ws2_32 advapi32 ole32 oleaut32 uuid shell32 comctl32 crypt32 user32 gdi32)
