# Task records and task-list replies, their sort, and the refresh workers (no widgets).
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JobItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SortStringArray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskListParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskFinishWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FinishedAwayTracker.cpp)
# The task commands (no widgets; the views and dialogs come in through their host).
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TaskCommands.cpp)
