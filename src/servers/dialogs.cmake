# LAN discovery and the server check (no widgets), and the add, edit and login dialogs.
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DiscoveryDatagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SockBcast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EnumNasShare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckServerThread.cpp)
target_sources(tarn_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddNASDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditNASDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfirmPasswdDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IpAddressEdit.cpp)
