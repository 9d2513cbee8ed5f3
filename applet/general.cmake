# The General page's parts that need no dialog layer, in a library of their own so the unit
# tests link them alone.
add_library(applet_general_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/applet_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/general_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_link.cpp)
target_include_directories(applet_general_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(applet_general_core PUBLIC mailmon_ids zembra ole32 oleaut32 uuid)
