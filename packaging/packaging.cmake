# Installing and packaging the driver as Debian's own ODBC driver packages
# do: the library in the system's ODBC driver folder (<libdir>/odbc, on
# Debian /usr/lib/x86_64-linux-gnu/odbc), a template of its odbcinst.ini
# entry beside the documentation, and a package whose maintainer scripts
# register the driver with odbcinst when it is installed and unregister it
# when it is removed (one registration for the life of the installation;
# see debian/postinst.in). The package carries its copyright file and
# changelog in /usr/share/doc/odbc-meridola.
if(WIN32)
  return()
endif()

# The ODBC driver folder is the system's: without a prefix given, install
# under /usr rather than /usr/local, where no Driver Manager looks.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(MERIDOLA_ODBC_DIR "${CMAKE_INSTALL_LIBDIR}/odbc")
set(MERIDOLA_DRIVER_FILE "${CMAKE_INSTALL_PREFIX}/${MERIDOLA_ODBC_DIR}/libmeridola.so")
set(MERIDOLA_TEMPLATE_DIR "${CMAKE_INSTALL_DATADIR}/meridola")
set(MERIDOLA_TEMPLATE_FILE "${CMAKE_INSTALL_PREFIX}/${MERIDOLA_TEMPLATE_DIR}/odbcinst.ini.template")

install(TARGETS meridola LIBRARY DESTINATION ${MERIDOLA_ODBC_DIR})
# Installed without its debug information, as `cmake --install --strip`
# would; the build folder's library keeps it for debugging.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MERIDOLA_ODBC_DIR}/libmeridola.so\"
  COMMAND_ERROR_IS_FATAL ANY)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.template.in
               ${PROJECT_BINARY_DIR}/packaging/odbcinst.ini.template @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/odbcinst.ini.template
        DESTINATION ${MERIDOLA_TEMPLATE_DIR})

foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in
                 ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(MERIDOLA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/odbc-meridola")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${MERIDOLA_DOC_DIR})
# Debian keeps a native package's changelog compressed, without a time stamp
# in the gzip header (-n), so every build gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${MERIDOLA_DOC_DIR})

set(CPACK_PACKAGE_NAME "odbc-meridola")
set(CPACK_PACKAGE_VENDOR "Meridola")
set(CPACK_PACKAGE_CONTACT "Meridola developers <meridola@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ODBC driver for VPF (MIL-STD-2407) databases")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# odbcinst registers the driver; libodbcinst2 is the installer library the
# driver loads at run time to read data source entries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "odbcinst, libodbcinst2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/packaging/debian/postinst
    ${PROJECT_BINARY_DIR}/packaging/debian/prerm
    ${PROJECT_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
