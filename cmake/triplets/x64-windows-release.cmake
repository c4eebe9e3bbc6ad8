# vcpkg's x64-windows (DLLs, the dynamic Visual C++ runtime) built as Release only: the program is
# built as Release, and a Debug build of every port (Qt WebEngine's above all) would double the
# first build's hours and disk for nothing. The preset windows-msvc names it (VCPKG_OVERLAY_TRIPLETS).
set(VCPKG_TARGET_ARCHITECTURE x64)
set(VCPKG_CRT_LINKAGE dynamic)
set(VCPKG_LIBRARY_LINKAGE dynamic)
set(VCPKG_BUILD_TYPE release)
