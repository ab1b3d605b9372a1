# The program's icons: our own SVG drawings, one per icon resource number,
# compiled into tarn_gui under ":/icons/<id>.svg", and their loader.
include_guard(GLOBAL)
set(tarn_icon_dir ${CMAKE_CURRENT_LIST_DIR}/icons)
file(GLOB tarn_icon_files CONFIGURE_DEPENDS ${tarn_icon_dir}/*.svg)
qt_add_resources(tarn_gui tarn_icons
  PREFIX /icons
  BASE ${tarn_icon_dir}
  FILES ${tarn_icon_files})
target_sources(tarn_gui PRIVATE
  ${tarn_icon_dir}/DrawingIconEngine.cpp
  ${tarn_icon_dir}/DrawingIconEngine.h
  ${tarn_icon_dir}/IconLoader.cpp
  ${tarn_icon_dir}/IconLoader.h)
