@echo off
rem Starts orvane serve from this folder (with the config.yaml beside it) in a minimised
rem window of its own, and opens the dashboard in the default browser. At logon
rem ("/logon", from the Run key the installer's Autostart feature writes) only the
rem server is started. A server that already runs keeps running: the second one ends at
rem once because the address is taken, and the browser shows the first.
rem The dashboard's address is the example configuration's listen address; change
rem ORVANE_URL below when config.yaml listens elsewhere.
setlocal
set ORVANE_URL=http://127.0.0.1:8799/
cd /d "%~dp0"
rem The example configuration's root; a root that does not exist makes a scan fail.
if not exist "%USERPROFILE%\source\repos" mkdir "%USERPROFILE%\source\repos"
start "orvane" /min "%~dp0orvane.exe" serve
if /i "%~1"=="/logon" exit /b 0
rem Give the server a moment to listen before the browser asks.
ping -n 3 127.0.0.1 >nul
start "" "%ORVANE_URL%"
