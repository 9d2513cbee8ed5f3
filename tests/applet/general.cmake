# The General page: its pure parts.
postrider_gtest(applet_general_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/general_cells_test.cpp
                LIBS applet_general_core ${POSTRIDER_SYSTEM_LIBS})
