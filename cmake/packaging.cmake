# Installing (cmake --install) and the Debian package (cpack, scripts/package.sh) of the native
# build: vnarc, its man page and bash completion, and, when the Windows build is there, the
# extractor stub and vnarc.exe under share/vnarc/, where create --sfx finds the stub.
include(GNUInstallDirs)

install(TARGETS vnarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vnarc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vnarc.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vnarc)

set(VN_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/windows
    CACHE PATH "The Windows build whose vnsfx.exe and vnarc.exe are installed beside vnarc")
install(FILES ${VN_WINDOWS_BUILD_DIR}/vnsfx.exe ${VN_WINDOWS_BUILD_DIR}/vnarc.exe
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vnarc OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vnarc)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veltrane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "create, list, test and extract encrypted VN archives and self-extracting executables")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VN Archive Encryption developers <vnarc@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
