@echo off
rem Registers morva-json-eth.exe from this folder as the service "Tarnel", restarted by
rem Windows after a failure. Run from a command prompt opened as administrator:
rem
rem   install-service.cmd 192.168.1.10 [2000] [3000]
rem
rem (the terminal's address, its TCP port, the WebSocket port for the ECR).
rem The blank after every "=" is required by sc. Each step is checked with "if errorlevel"
rem rather than "||", which some command interpreters (Wine's among them) get wrong.
setlocal
if "%~1"=="" (
    echo Usage: %~nx0 TERMINAL_IP [TERMINAL_PORT] [WS_PORT]
    exit /b 2
)
set TERMINAL_IP=%~1
set TERMINAL_PORT=%~2
if "%TERMINAL_PORT%"=="" set TERMINAL_PORT=2000
set WS_PORT=%~3
if "%WS_PORT%"=="" set WS_PORT=3000

sc create Tarnel binPath= "\"%~dp0morva-json-eth.exe\" -ip %TERMINAL_IP% -port %TERMINAL_PORT% -wsp %WS_PORT%" start= auto DisplayName= Tarnel
if errorlevel 1 exit /b 1
sc description Tarnel "Dravenko generic POS driver."
if errorlevel 1 exit /b 1
rem Restart after the first, second and later failures (5 s, 5 s, 30 s); the count of
rem failures starts again after a day without one.
sc failure Tarnel reset= 86400 actions= restart/5000/restart/5000/restart/30000
if errorlevel 1 exit /b 1
rem The same also when the program stops itself with an exit code (no terminal, port busy).
rem Not checked: Wine's sc has no failureflag.
sc failureflag Tarnel 1
rem The event log's source, with the texts of its events in the program.
reg add "HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tarnel" /v EventMessageFile /t REG_SZ /d "%~dp0morva-json-eth.exe" /f
if errorlevel 1 exit /b 1
reg add "HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tarnel" /v TypesSupported /t REG_DWORD /d 7 /f
if errorlevel 1 exit /b 1
echo Registered. Start it with: net start Tarnel
