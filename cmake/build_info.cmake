# The program's version and build date, written into the generated header
# build_info.h (RILLEX_VERSION, RILLEX_BUILD_DATE) that the shell (common/shell/)
# the banners include.
#
# The build date is reproducible: SOURCE_DATE_EPOCH when it is set (the usual
# convention of package builders), otherwise the date of the last commit of the
# source tree, otherwise the day CMake runs. It is the UTC date, YYYY-MM-DD.
# Only the units that include the header are rebuilt when it changes.

set(rillex_date_source "SOURCE_DATE_EPOCH")
set(rillex_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(rillex_git_dir "")
if(rillex_epoch STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE rillex_epoch RESULT_VARIABLE rillex_git_rc
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE rillex_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rillex_git_rc EQUAL 0)
      set(rillex_epoch "")
    endif()
  endif()
  set(rillex_date_source "last commit")
endif()

if(rillex_epoch MATCHES "^[0-9]+$")
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH in place of the clock.
  set(rillex_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${rillex_epoch}")
  string(TIMESTAMP RILLEX_BUILD_DATE "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${rillex_saved_epoch}")
else()
  if(NOT rillex_epoch STREQUAL "")
    message(WARNING "SOURCE_DATE_EPOCH is not a count of seconds: '${rillex_epoch}'")
  endif()
  unset(ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP RILLEX_BUILD_DATE "%Y-%m-%d" UTC)
  set(rillex_date_source "configure date")
endif()
message(STATUS "Rillex ${PROJECT_VERSION}, build date ${RILLEX_BUILD_DATE} (${rillex_date_source})")

# A new commit changes the date: configure again after one.
if(rillex_date_source STREQUAL "last commit" AND EXISTS "${rillex_git_dir}/logs/HEAD")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rillex_git_dir}/logs/HEAD")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_info.h.in"
  "${PROJECT_BINARY_DIR}/generated/build_info.h" @ONLY)
target_include_directories(common PRIVATE "${PROJECT_BINARY_DIR}/generated")
