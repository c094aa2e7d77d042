# Run by `cmake --install`: gives the installed program cap_sys_nice in its
# permitted set only, so that an ordinary user's measurements run at the
# highest priority. The program raises it into its effective set only around
# the two raising calls. Says one line when it cannot.
#   -DPROGRAM=<installed path>
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Not granting cap_sys_nice to a staged install; the package grants it when installed")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETCAP setcap PATHS /usr/sbin /sbin)
if(NOT uid STREQUAL "0")
  message(STATUS "Not granting cap_sys_nice to ${PROGRAM}: installing as a user, not root")
elseif(NOT SETCAP)
  message(STATUS "Not granting cap_sys_nice to ${PROGRAM}: setcap is missing (Debian: libcap2-bin)")
else()
  execute_process(COMMAND ${SETCAP} cap_sys_nice+p "${PROGRAM}" RESULT_VARIABLE result ERROR_VARIABLE why
                  ERROR_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0)
    message(STATUS "Granted cap_sys_nice+p to ${PROGRAM} (remove with: setcap -r ${PROGRAM})")
  else()
    message(STATUS "Not granting cap_sys_nice to ${PROGRAM}: the filesystem refused it (${why})")
  endif()
endif()
