# Checks a deployed Velmora folder (cmake --install's bin folder, after windeployqt): everything the
# program needs to start on a machine without Qt, and nothing that names the build machine.
#
#   powershell -File scripts\windows\check-deploy.ps1 <install prefix>
param([Parameter(Mandatory = $true)][string]$Prefix)
$ErrorActionPreference = 'Stop'
$bin = Join-Path $Prefix 'bin'
$missing = @()
$required = @(
  'velmora.exe', 'velmora-register.exe', 'live-track-qr-code.png',
  'Qt6Core.dll', 'Qt6Gui.dll', 'Qt6Widgets.dll', 'Qt6Network.dll', 'Qt6WebEngineCore.dll',
  'Qt6WebEngineWidgets.dll', 'Qt6WebChannel.dll', 'Qt6PrintSupport.dll',
  'QtWebEngineProcess.exe', 'platforms\qwindows.dll',
  'resources\qtwebengine_resources.pak', 'resources\qtwebengine_resources_100p.pak',
  'resources\qtwebengine_resources_200p.pak', 'resources\qtwebengine_devtools_resources.pak',
  'resources\icudtl.dat', 'translations\qtwebengine_locales\en-US.pak',
  'vcruntime140.dll', 'msvcp140.dll'
)
foreach ($f in $required) {
  if (-not (Test-Path -LiteralPath (Join-Path $bin $f))) { $missing += $f }
}
if (-not (Get-ChildItem -LiteralPath (Join-Path $Prefix 'licenses') -Filter '*.txt' -ErrorAction SilentlyContinue)) {
  $missing += 'licenses\*.txt'
}
if ($missing.Count -gt 0) {
  Write-Error ("check-deploy: missing from ${Prefix}: " + ($missing -join ', '))
}
# The web engine finds its resources beside QtWebEngineProcess.exe or through a qt.conf; a qt.conf
# naming another folder would send it to the build machine's.
$conf = Join-Path $bin 'qt.conf'
if (Test-Path -LiteralPath $conf) {
  $text = Get-Content -LiteralPath $conf -Raw
  if ($text -match '[A-Za-z]:[\\/]') { Write-Error "check-deploy: $conf names an absolute path: $text" }
}
Write-Output "check-deploy: $Prefix has the program, Qt, the web engine's resources and locales, and the licences"
