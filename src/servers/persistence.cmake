# The stored server list, its password cipher and host-name resolving.
target_sources(tarn_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PasswordCipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerListStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostResolve.cpp)
