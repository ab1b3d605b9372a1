# Server probing and monitoring: the manual-reset event, the per-server query
# threads and the monitor that owns them, the tree's rules (core); the server
# list view (gui).
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../platform/ManualResetEvent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerQueryThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerTreeState.cpp)
target_sources(tarn_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrServerCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrMonitoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NasSvrCommandPort.cpp)
