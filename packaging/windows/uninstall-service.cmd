@echo off
rem Stops and removes the service "Tarnel". Run from a command prompt opened as
rem administrator. The log in %ProgramData%\morva stays.
sc stop Tarnel >nul 2>&1
sc delete Tarnel
if errorlevel 1 exit /b 1
reg delete "HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Tarnel" /f >nul 2>&1
echo Removed.
