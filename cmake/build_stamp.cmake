# Writes the build stamp header: the date and time of this build in the
# "Mmm dd yyyy hh:mm:ss" form, the day padded with a blank ("Sep  6 2025").
# Run at every build, so the stamp never reports an older build.
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP rest "%Y %H:%M:%S")
string(REGEX REPLACE "^0" " " day "${day}")
set(content "#define PELLAVOX_BUILD_STAMP \"${month} ${day} ${rest}\"\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${content}")
