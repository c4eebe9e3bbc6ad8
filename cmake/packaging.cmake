# Installation, and the packages CPack makes from it.
#
# Linux (cpack -G DEB, see scripts/package-deb):
#   bin/velmora, bin/velmora-register   launchers that give the programs a storage folder in the
#                                        user's data folder when APPDATA is not set
#   libexec/velmora, libexec/velmora-register   the programs
#   share/velmora/live-track-qr-code.png        the slip's QR image (the program looks in ../share/velmora)
#   share/applications/velmora.desktop, share/icons/hicolor/256x256/apps/velmora.png
#   share/doc/velmora/copyright
# Windows (cpack -G NSIS): velmora.exe, velmora-register.exe, their DLLs and the QR image in one folder
#   (bin; the program finds the image beside itself), the licences of what is bundled in licenses/.
include(GNUInstallDirs)

set(VELMORA_BUNDLED_RUNTIME "" CACHE STRING
    "Windows: DLLs installed beside the programs (libraries that are not linked statically)")
set(VELMORA_BUNDLED_LICENSES "" CACHE STRING
    "Licence files of further libraries bundled with the programs, as <library>=<file> items")

# The licence of each library bundled with the programs, as licenses/<library>.txt. nlohmann-json is
# compiled into them everywhere; on Windows the libraries the build links statically or ships as DLLs
# join it through VELMORA_BUNDLED_LICENSES.
find_file(VELMORA_NLOHMANN_JSON_LICENSE NAMES copyright LICENSE.MIT LICENSE
          PATHS /usr/share/doc/nlohmann-json3-dev "${nlohmann_json_DIR}/../nlohmann-json"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(velmora_licenses ${VELMORA_BUNDLED_LICENSES})
if(VELMORA_NLOHMANN_JSON_LICENSE)
  list(PREPEND velmora_licenses "nlohmann-json=${VELMORA_NLOHMANN_JSON_LICENSE}")
endif()
# With vcpkg (the MSVC build) every installed port brings share/<port>/copyright: all of them go along.
if(VCPKG_INSTALLED_DIR AND VCPKG_TARGET_TRIPLET)
  file(GLOB vcpkg_copyrights "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/share/*/copyright")
  foreach(file IN LISTS vcpkg_copyrights)
    get_filename_component(port "${file}" DIRECTORY)
    get_filename_component(port "${port}" NAME)
    if(NOT port STREQUAL "nlohmann-json")
      list(APPEND velmora_licenses "${port}=${file}")
    endif()
  endforeach()
endif()
function(velmora_install_licenses destination)
  foreach(item IN LISTS velmora_licenses)
    string(FIND "${item}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "VELMORA_BUNDLED_LICENSES: ${item} is not <library>=<file>")
    endif()
    string(SUBSTRING "${item}" 0 ${eq} library)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${item}" ${eq} -1 file)
    install(FILES "${file}" DESTINATION "${destination}" RENAME "${library}.txt" COMPONENT program)
  endforeach()
endfunction()

set(velmora_programs velmora-register)
if(TARGET velmora)
  list(PREPEND velmora_programs velmora)
endif()

if(WIN32)
  install(TARGETS ${velmora_programs} RUNTIME DESTINATION bin COMPONENT program)
  if(MSVC)
    # The Visual C++ runtime goes with the programs; vcpkg's DLLs are copied beside them at install
    # (X_VCPKG_APPLOCAL_DEPS_INSTALL in the preset windows-msvc) and Qt's by windeployqt.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT program)
    include(InstallRequiredSystemLibraries)
  endif()
  if(TARGET velmora)
    # windeployqt brings Qt's DLLs and plug-ins, QtWebEngineProcess.exe, the web engine's resources and
    # its locales (translations\qtwebengine_locales, which --no-translations would leave out: the web
    # engine does not start without its en-US.pak); scripts/windows/check-deploy.ps1 checks the result.
    find_program(VELMORA_WINDEPLOYQT NAMES windeployqt windeployqt6
                 HINTS "${Qt6_DIR}/../../tools/Qt6/bin" "${Qt6_DIR}/../../../bin" REQUIRED)
    install(CODE "execute_process(COMMAND \"${VELMORA_WINDEPLOYQT}\" --release --no-compiler-runtime
                                          \"\${CMAKE_INSTALL_PREFIX}/bin/velmora.exe\" COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT program)
  endif()
  install(FILES "${VELMORA_QR_IMAGE_FILE}" DESTINATION bin COMPONENT program)
  if(MSVC)
    # Signed at install (and so in the installer, which cpack fills by installing) when the builder
    # gives a certificate: VELMORA_SIGN_CERTIFICATE (.pfx) and VELMORA_SIGN_PASSWORD in the
    # environment (scripts/windows/build-msvc.ps1).
    foreach(program IN LISTS velmora_programs)
      install(CODE "if(DEFINED ENV{VELMORA_SIGN_CERTIFICATE} AND NOT \"\$ENV{VELMORA_SIGN_CERTIFICATE}\" STREQUAL \"\")
                      if(DEFINED ENV{VELMORA_SIGN_TIMESTAMP_URL})
                        set(url \"\$ENV{VELMORA_SIGN_TIMESTAMP_URL}\")
                      else()
                        set(url http://timestamp.digicert.com)
                      endif()
                      execute_process(COMMAND signtool sign /fd SHA256 /f \"\$ENV{VELMORA_SIGN_CERTIFICATE}\"
                                              /p \"\$ENV{VELMORA_SIGN_PASSWORD}\" /tr \${url} /td SHA256
                                              \"\${CMAKE_INSTALL_PREFIX}/bin/${program}.exe\" COMMAND_ERROR_IS_FATAL ANY)
                    endif()" COMPONENT program)
    endforeach()
  endif()
  if(VELMORA_BUNDLED_RUNTIME)
    install(FILES ${VELMORA_BUNDLED_RUNTIME} DESTINATION bin COMPONENT program)
  endif()
  velmora_install_licenses(licenses)
else()
  # The programs keep their storage folder beside the executable when APPDATA is not set; installed,
  # that is a system folder, so what the user starts is a launcher that sets APPDATA first.
  install(TARGETS ${velmora_programs} RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}" COMPONENT program)
  file(RELATIVE_PATH launched_relative "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBEXECDIR}")
  foreach(program IN LISTS velmora_programs)
    set(LAUNCHED "${program}")
    set(LAUNCHED_DIR "${CMAKE_INSTALL_LIBEXECDIR}")
    set(LAUNCHED_RELATIVE "${launched_relative}/${program}")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/launcher.sh.in" "${PROJECT_BINARY_DIR}/launchers/${program}" @ONLY)
    install(PROGRAMS "${PROJECT_BINARY_DIR}/launchers/${program}" DESTINATION "${CMAKE_INSTALL_BINDIR}"
            COMPONENT program)
  endforeach()
  install(FILES "${VELMORA_QR_IMAGE_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/velmora" COMPONENT program)
  if(TARGET velmora)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmora.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT program)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/velmora.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" COMPONENT program)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velmora"
          COMPONENT program)
  velmora_install_licenses("${CMAKE_INSTALL_DATADIR}/doc/velmora/licenses")
endif()

# --- CPack
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora support <${VELMORA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora, the clinic front-desk program")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "The desk client of the Velmora booking service: the register of bookings, booking slips, pad printing "
    "and the daily fee report on the front desk's own machine.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velmora")
set(CPACK_PACKAGE_EXECUTABLES "velmora;Velmora")
set(CPACK_STRIP_FILES ON)
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/")
if(WIN32)
  set(CPACK_GENERATOR NSIS)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Debian 12. The library dependencies come from the programs' shared libraries; the web engine's helper
# process and a font for the fee report are not linked and so are named here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, fonts-dejavu-core | fonts-noto-core | fonts-freefont-ttf | fonts-liberation")
# xdg-utils: the desk opens its reports, workbooks and day closes with the system's viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-symbola, qt6-qpa-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VELMORA_SERVICE_WEB_ADDRESS}")

# Windows: one installer for the current user or every user of the machine, with a Start-menu entry
# and an uninstaller (packaging/NSIS.template.in). Without the shell (the build that the cross-built
# Windows stage makes) the Start menu holds the licences instead of the program.
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_NSIS_PACKAGE_NAME "Velmora")
set(CPACK_NSIS_DISPLAY_NAME "Velmora")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Velmora")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/packaging/velmora.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/packaging/velmora.ico")
if(TARGET velmora)
  set(CPACK_PACKAGE_EXECUTABLES "velmora;Velmora")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\velmora.exe")
else()
  set(CPACK_PACKAGE_EXECUTABLES "")
  set(CPACK_NSIS_MENU_LINKS "licenses" "Velmora licences")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\velmora-register.exe")
endif()
include(CPack)
