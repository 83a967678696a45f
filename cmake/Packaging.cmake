# Installation layout and the Debian package (cpack -G DEB).
#
# The program itself is installed by app/CMakeLists.txt (bin/cadastro); this file adds
# the desktop entry, the icon, the settings template, the SQL scripts and the
# documents, and configures CPack. The version is the one of project(VERSION).

include(GNUInstallDirs)

set(CADASTRO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(CADASTRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/cadastro)

install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.ini.example
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CADASTRO_DOC_DIR})
# OPTIONAL: a tree without its README still installs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CADASTRO_DOC_DIR} OPTIONAL)
# Schema and sample rows, one folder per engine (postgres, sqlite, sqlserver).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cadastro/sql
        FILES_MATCHING PATTERN "*.sql" PATTERN "*.md")

# --- CPack -------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cadastro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Cadastro developers")
set(CPACK_PACKAGE_CONTACT "Cadastro developers <cadastro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "airline company register (Cadastro de Companhia Aérea)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A small desktop front end to one database table, a register of airline companies: "
    "browse, create, edit, delete and search the records. The register lives in SQLite, "
    "PostgreSQL or, through ODBC, Microsoft SQL Server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Cadastro developers <cadastro@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Libraries the executable links to are found by dpkg-shlibdeps (dpkg-dev, part of
# build-essential); without it they are named by hand. Qt loads the SQL drivers and the
# platform plugins at run time, so nothing links to them: they are always named here
# (the driver packages bring libsqlite3-0, libpq5 and the ODBC library with them).
set(cadastro_plugin_depends
    "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, qt6-qpa-plugins, unixodbc")
find_program(CADASTRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CADASTRO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${cadastro_plugin_depends}")
else()
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
         "libc6, libstdc++6, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), "
         "libqt6widgets6 (>= 6.4), libqt6sql6 (>= 6.4), libsqlite3-0, libpq5, "
         "${cadastro_plugin_depends}")
endif()
# The Tahoma-compatible font of the forms; Qt's default sans font stands in without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
# ODBC drivers: FreeTDS for SQL Server, psqlODBC for PostgreSQL over ODBC.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tdsodbc, odbc-postgresql")

include(CPack)
