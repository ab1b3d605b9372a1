# The task list view: its column tables (no widgets), its model and the view.
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JobListColumns.cpp)
target_sources(tarn_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JobListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JobView.cpp)
# The delete question and the task commands' host over the views.
target_sources(tarn_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CancelJobDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskCommandUi.cpp)
