#!/bin/sh
# Runs a Windows program under wine64, as CMAKE_CROSSCOMPILING_EMULATOR of the
# MinGW build. The wine server and wine's own background programs (services,
# device drivers) are started apart from the program, with no standard
# streams, and kept 60 s after the last program ends. Started by the program's
# own wine instead, they would inherit its output and hold it open after it
# ends, which ctest and execute_process wait for. When a server is running
# already (exit status 2), both are there.
if /usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1; then
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
fi
exec /usr/lib/wine/wine64 "$@"
