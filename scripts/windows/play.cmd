@echo off
rem Plays one real-time game on this computer: arena.exe on 127.0.0.1:1986 with its built-in
rem opponents, zephy.exe against it, then the scoreboard and the replay page in the browser.
rem SEED picks the game (default: a random one), DURATION its length in game seconds (60),
rem HTTP_PORT where it can be watched live while it is played (http://127.0.0.1:1987/), e.g.
rem   set SEED=7
rem   play.cmd
rem ZEPHY_EXE=zephy32.exe plays the 32-bit zephy instead of zephy.exe.
rem ZEPHY_NO_BROWSER=1 leaves the replay page unopened. Everything goes into out\ beside this
rem file: the replay and its page, the results, and both programs' output.
rem Plain batch, so that it runs on any Windows as it is (and under Wine's cmd).
setlocal
cd /d "%~dp0"
rem The same file, started again in the background, runs each program and leaves a mark
rem when it has ended: batch has no other way to wait for a program started with start.
if "%~1"==":arena" goto run_arena
if "%~1"==":zephy" goto run_zephy

if not defined SEED set SEED=%RANDOM%
if not defined DURATION set DURATION=60
if not defined HTTP_PORT set HTTP_PORT=1987
if not defined ZEPHY_EXE set ZEPHY_EXE=zephy.exe
if not exist arena.exe goto no_arena
if not exist "%ZEPHY_EXE%" goto no_zephy
if not exist out mkdir out
set "arena_log=out\arena-%SEED%.log"
set "zephy_log=out\zephy-%SEED%.log"
set "arena_done=out\arena-%SEED%.done"
set "zephy_done=out\zephy-%SEED%.done"
del /q "%arena_done%" "%zephy_done%" "%arena_log%" "%zephy_log%" 2>nul

echo play: seed %SEED%, %DURATION% game seconds, %ZEPHY_EXE%
start "" /b cmd /d /c ""%~f0" :arena"

rem Wait until the arena listens (some 20 seconds at most), or tell why it cannot.
set tries=0
:wait_listening
findstr /b /c:"arena: listening" "%arena_log%" >nul 2>nul
if not errorlevel 1 goto listening
if exist "%arena_done%" goto arena_failed
set /a tries+=1
if %tries% geq 20 goto not_listening
call :sleep_a_second
goto wait_listening

:listening
echo play: watch it live at http://127.0.0.1:%HTTP_PORT%/
start "" /b cmd /d /c ""%~f0" :zephy"

:wait_arena
if exist "%arena_done%" goto arena_ended
call :sleep_a_second
goto wait_arena

:arena_ended
type "%arena_log%"
set arena_status=1
set /p arena_status=<"%arena_done%"
rem zephy leaves by itself once the arena closes its connection.
set tries=0
:wait_zephy
if exist "%zephy_done%" goto zephy_ended
set /a tries+=1
if %tries% geq 5 goto zephy_stays
call :sleep_a_second
goto wait_zephy
:zephy_stays
echo play: %ZEPHY_EXE% has not left 5 seconds after the game; end it in the Task Manager 1>&2
:zephy_ended
echo zephy's console: %zephy_log%
del /q "%arena_done%" "%zephy_done%" 2>nul
if not "%arena_status%"=="0" goto arena_status_bad
set "page=out\replay-%SEED%.html"
if not exist "%page%" goto arena_status_bad
echo play: the replay page: %page%
if not defined ZEPHY_NO_BROWSER start "" "%page%"
exit /b 0

:arena_status_bad
echo play: the arena ended with status %arena_status%; see %arena_log% 1>&2
exit /b 1

:arena_failed
type "%arena_log%" 1>&2
del /q "%arena_done%" 2>nul
exit /b 1

:not_listening
echo play: the arena did not start listening; see %arena_log% (it still runs: end arena.exe in the Task Manager) 1>&2
exit /b 1

:no_arena
echo play: arena.exe is not beside play.cmd in %CD% 1>&2
exit /b 1

:no_zephy
echo play: %ZEPHY_EXE% is not beside play.cmd in %CD% 1>&2
exit /b 1

rem ping waits a second between its two echoes and, unlike timeout, also when there is no
rem console to read from.
:sleep_a_second
ping -n 2 127.0.0.1 >nul
exit /b 0

:run_arena
arena.exe --seed %SEED% --duration %DURATION% --wait-players 1 --progress 10 --http %HTTP_PORT% --replay "out\replay-%SEED%.jsonl" --results "out\results-%SEED%.json" >"%arena_log%" 2>&1
rem Written whole and then renamed, so that the waiting side never reads half a mark.
>"%arena_done%.part" echo %errorlevel%
move /y "%arena_done%.part" "%arena_done%" >nul
exit /b 0

:run_zephy
"%ZEPHY_EXE%" >"%zephy_log%" 2>&1
>"%zephy_done%.part" echo %errorlevel%
move /y "%zephy_done%.part" "%zephy_done%" >nul
exit /b 0
