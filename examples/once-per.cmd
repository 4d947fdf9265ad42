@echo off
rem once-per.cmd MINUTES LOCK PROGRAM [ARGUMENT...]
rem
rem Runs PROGRAM with its arguments at most once at a time, and not again
rem until MINUTES have passed since it ended; any other call does nothing.
rem For actions that a monitor may ask for on every poll while an alarm
rem lasts, such as a shutdown script.
rem
rem LOCK is a folder name in a folder only the monitor's account may write,
rem such as C:\ProgramData\Quillmet\battery.lock. It exists while PROGRAM
rem runs and for MINUTES after; should the machine stop meanwhile, delete it.
setlocal
if "%~3"=="" (
  echo usage: once-per.cmd MINUTES LOCK PROGRAM [ARGUMENT...] 1>&2
  exit /b 2
)
set /a seconds=%~1*60
set "lock=%~2"
rem mkdir either makes the folder or fails: two calls never both get it.
ver >nul
mkdir "%lock%" 2>nul
if errorlevel 1 exit /b 0
set command=
:collect
set command=%command% %3
shift /3
if not "%~3"=="" goto collect
call %command%
rem The folder stays for the interval, then the next call may run it.
ping -n %seconds% 127.0.0.1 >nul 2>&1
rmdir "%lock%"
exit /b 0
