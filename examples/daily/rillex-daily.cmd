@echo off
rem The daily job of a watershed on Windows: today's downloads, the table, the check.
rem   rillex-daily.cmd CONFIGURATION   (run in the watershed working directory)
rem The programs' folder must be on the PATH (or write their full names here).
setlocal
set cfg=%~1
if "%cfg%"=="" (echo usage: rillex-daily.cmd CONFIGURATION & exit /b 1)

rillex-fetch "%cfg%"
set fetched=%errorlevel%
if %fetched%==4 (echo rillex-daily: another run is working in this folder & exit /b 4)
if %fetched%==1 exit /b 1
if %fetched%==2 echo rillex-daily: nothing fetched today; the table is converted from the files on disk

rillex "%cfg%" < nul || exit /b %errorlevel%

rem The table the configuration names, for the report.
for /f "tokens=2" %%t in ('findstr /b /c:":outputFile" "%cfg%"') do set table=%%t
rillex-report "%table%" --text
set reported=%errorlevel%
if not %fetched%==0 exit /b %fetched%
exit /b %reported%
