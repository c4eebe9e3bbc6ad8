# The MSVC build of Velmora from a clean checkout to a signed installer: the one recipe that both
# docs/windows.md and the CI workflow (.github/workflows/windows.yml) run.
#
#   powershell -ExecutionPolicy Bypass -File scripts\windows\build-msvc.ps1 [-SkipTests]
#
# Needs Visual Studio 2022 (or its Build Tools) with the C++ workload, Git and NSIS 3 (docs/windows.md,
# section 1). vcpkg is taken from VCPKG_ROOT, cloned there (C:\vcpkg when unset) if missing.
#   1. enters the x64 developer environment of the newest Visual Studio when cl is not on the path;
#   2. configures, builds and tests with the preset windows-msvc (vcpkg installs vcpkg.json's ports);
#   3. installs into build-msvc\deploy (windeployqt runs there) and checks the result
#      (scripts\windows\check-deploy.ps1);
#   4. makes the installer (cpack -G NSIS) in build-msvc.
# Signing: with VELMORA_SIGN_CERTIFICATE (a .pfx file the builder holds; none is in the repository)
# and VELMORA_SIGN_PASSWORD set, the installed programs (and so the installer's copies: cpack
# installs the same way) and the installer are signed with signtool, time-stamped by
# VELMORA_SIGN_TIMESTAMP_URL (default http://timestamp.digicert.com). Without them, nothing is signed
# and the script says so.
param([switch]$SkipTests)
$ErrorActionPreference = 'Stop'
Set-Location (Split-Path -Parent (Split-Path -Parent $PSScriptRoot))

function Invoke-Checked {
  param([string]$Program, [string[]]$Arguments)
  Write-Output "> $Program $($Arguments -join ' ')"
  & $Program @Arguments
  if ($LASTEXITCODE -ne 0) { throw "$Program failed with status $LASTEXITCODE" }
}

# 1. The compiler.
if (-not (Get-Command cl -ErrorAction SilentlyContinue)) {
  $vswhere = Join-Path ${env:ProgramFiles(x86)} 'Microsoft Visual Studio\Installer\vswhere.exe'
  $vs = & $vswhere -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath
  if (-not $vs) { throw 'no Visual Studio with the C++ x64 tools' }
  Import-Module (Join-Path $vs 'Common7\Tools\Microsoft.VisualStudio.DevShell.dll')
  Enter-VsDevShell -VsInstallPath $vs -SkipAutomaticLocation -DevCmdArguments '-arch=x64 -host_arch=x64'
  Set-Location (Split-Path -Parent (Split-Path -Parent $PSScriptRoot))
}

# vcpkg, holding the manifest's baseline commit.
if (-not $env:VCPKG_ROOT) { $env:VCPKG_ROOT = 'C:\vcpkg' }
if (-not (Test-Path -LiteralPath (Join-Path $env:VCPKG_ROOT '.vcpkg-root'))) {
  Invoke-Checked git @('clone', 'https://github.com/microsoft/vcpkg', $env:VCPKG_ROOT)
}
$baseline = (Get-Content -Raw vcpkg.json | ConvertFrom-Json).'builtin-baseline'
& git -C $env:VCPKG_ROOT cat-file -e "$baseline^{commit}" 2>$null
if ($LASTEXITCODE -ne 0) { Invoke-Checked git @('-C', $env:VCPKG_ROOT, 'fetch', 'origin') }
if (-not (Test-Path -LiteralPath (Join-Path $env:VCPKG_ROOT 'vcpkg.exe'))) {
  Invoke-Checked (Join-Path $env:VCPKG_ROOT 'bootstrap-vcpkg.bat') @('-disableMetrics')
}

# 2. Configure, build, test.
Invoke-Checked cmake @('--preset', 'windows-msvc')
Invoke-Checked cmake @('--build', '--preset', 'windows-msvc')
if (-not $SkipTests) { Invoke-Checked ctest @('--preset', 'windows-msvc') }

# 3. The deployed folder.
$deploy = Join-Path (Get-Location) 'build-msvc\deploy'
if (Test-Path -LiteralPath $deploy) { Remove-Item -Recurse -Force -LiteralPath $deploy }
Invoke-Checked cmake @('--install', 'build-msvc', '--prefix', $deploy)
& (Join-Path $PSScriptRoot 'check-deploy.ps1') -Prefix $deploy

# 4. The installer.
Push-Location build-msvc
try {
  Get-ChildItem -Filter 'velmora-*-win64.exe' | Remove-Item -Force
  Invoke-Checked cpack @('-G', 'NSIS')
  $installer = (Get-ChildItem -Filter 'velmora-*-win64.exe' | Select-Object -First 1).FullName
} finally {
  Pop-Location
}
if ($env:VELMORA_SIGN_CERTIFICATE) {
  $url = if ($env:VELMORA_SIGN_TIMESTAMP_URL) { $env:VELMORA_SIGN_TIMESTAMP_URL } else { 'http://timestamp.digicert.com' }
  Invoke-Checked signtool @('sign', '/fd', 'SHA256', '/f', $env:VELMORA_SIGN_CERTIFICATE, '/p', $env:VELMORA_SIGN_PASSWORD,
                            '/tr', $url, '/td', 'SHA256', $installer)
  Invoke-Checked signtool @('verify', '/pa', $installer, (Join-Path $deploy 'bin\velmora.exe'),
                            (Join-Path $deploy 'bin\velmora-register.exe'))
} else {
  Write-Output 'build-msvc: VELMORA_SIGN_CERTIFICATE is not set: the programs and the installer are NOT signed'
}
Write-Output "build-msvc: installer $installer"
