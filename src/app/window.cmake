# The window (TForm1, its controls and the error report) as a library, so the
# widget tests link the same code as the program, and the executable itself.
add_library(orvake_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ChartView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShutdownSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TForm1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSpinEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebStatusFeed.cpp
  # Headers with Q_OBJECT, listed for moc.
  ${CMAKE_CURRENT_LIST_DIR}/ChartView.h
  ${CMAKE_CURRENT_LIST_DIR}/ShutdownSignals.h
  ${CMAKE_CURRENT_LIST_DIR}/TForm1.h
  ${CMAKE_CURRENT_LIST_DIR}/TSpinEdit.h)
add_library(orvake::window ALIAS orvake_window)
set_target_properties(orvake_window PROPERTIES AUTOMOC ON)
target_include_directories(orvake_window PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvake_window
  PUBLIC orvake::app_core orvake::chart orvake::audio orvake::web Qt6::Widgets
  PRIVATE orvake::snapshot)
orvake_target_defaults(orvake_window)
target_compile_definitions(orvake_window PRIVATE ORVAKE_VERSION="${PROJECT_VERSION}")

add_executable(orvake ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(orvake PRIVATE orvake::window)
orvake_target_defaults(orvake)
