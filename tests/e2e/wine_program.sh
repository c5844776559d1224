#!/bin/sh
# Runs the Windows program $WINE_PROGRAM under Wine with this script's arguments, for tests
# that start a program by its path alone (the browser tests). Wine's own start-up remarks
# are left out; Ctrl-C (SIGINT) reaches the program as a console's Ctrl-C.
WINEDEBUG=-all exec /usr/lib/wine/wine64 "${WINE_PROGRAM:?the Windows program to run}" "$@"
