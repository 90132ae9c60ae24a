# Finds Android's log library as Debian packages it for Linux hosts (android-liblog-dev):
# headers under /usr/include/android, the library in the multiarch "android" folder.
# Defines AndroidLog::log and AndroidLog_LIBRARY_DIR (the run path the library needs).
find_path(AndroidLog_INCLUDE_DIR android/log.h
  PATHS /usr/include/android
  NO_DEFAULT_PATH)
find_library(AndroidLog_LIBRARY NAMES log
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android /usr/lib/android
  NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(AndroidLog
  REQUIRED_VARS AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR
  REASON_FAILURE_MESSAGE
    "Android's log library was not found. Install it with: apt-get install android-liblog-dev")

if(AndroidLog_FOUND AND NOT TARGET AndroidLog::log)
  get_filename_component(AndroidLog_LIBRARY_DIR "${AndroidLog_LIBRARY}" DIRECTORY)
  add_library(AndroidLog::log SHARED IMPORTED)
  set_target_properties(AndroidLog::log PROPERTIES
    IMPORTED_LOCATION "${AndroidLog_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${AndroidLog_INCLUDE_DIR}")
endif()
mark_as_advanced(AndroidLog_INCLUDE_DIR AndroidLog_LIBRARY)
