# Installation layout and the Debian package (cpack -G DEB).
#
# The program itself is installed by app/CMakeLists.txt (bin/cadastro); this file adds
# the manual page, the desktop entry, the icon, the AppStream metadata, the system-wide
# settings file, the settings template, the SQL scripts and the documents, and configures
# CPack. The version is the
# one of project(VERSION); scripts/package.sh builds the package with Debian's flags.

include(GNUInstallDirs)

set(CADASTRO_MAINTAINER "Cadastro developers <cadastro@example.org>" CACHE STRING
    "The Debian package's maintainer, as 'Name <address>': whoever publishes the package")
set(CADASTRO_DEBIAN_REVISION 1 CACHE STRING "The Debian revision of the package's version")
set(CADASTRO_APPSTREAM_ID io.github.cadastro.cadastro)

set(CADASTRO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(CADASTRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/cadastro)
# The package installs below /usr, whatever CMAKE_INSTALL_PREFIX says.
set(CADASTRO_PACKAGE_PREFIX /usr)
# The system-wide settings file: XDG's first configuration folder, /etc/xdg, where the
# program looks when $XDG_CONFIG_DIRS is not set.
set(CADASTRO_SYSTEM_SETTINGS /etc/xdg/cadastro/cadastro.ini)
# The settings template, as the package installs it: the connection's first-start advice
# names it.
target_compile_definitions(cadastro_settings PRIVATE
  CADASTRO_SETTINGS_TEMPLATE="${CADASTRO_PACKAGE_PREFIX}/${CADASTRO_DOC_DIR}/cadastro.ini.example")
# The translation catalogues, where Debian keeps a program's own data.
set(CADASTRO_TRANSLATIONS_DIR ${CMAKE_INSTALL_DATADIR}/cadastro/translations)
target_compile_definitions(cadastro_controls PRIVATE
  CADASTRO_TRANSLATIONS_DIR="${CADASTRO_PACKAGE_PREFIX}/${CADASTRO_TRANSLATIONS_DIR}")
set(generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${generated})

# --- Files made at build time --------------------------------------------------------
# The date of a version that CHANGELOG.md lists as unreleased: SOURCE_DATE_EPOCH when the
# build has one (string(TIMESTAMP) honours it), so the same sources give the same package.
string(TIMESTAMP build_epoch "%s" UTC)
file(CONFIGURE OUTPUT ${generated}/source-date-epoch CONTENT "${build_epoch}\n")
set(from_changelog ${CADASTRO_PACKAGING_DIR}/from-changelog.sh)
set(changelog_inputs ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${from_changelog}
                     ${generated}/source-date-epoch)

add_custom_command(
  OUTPUT ${generated}/changelog.Debian.gz
  COMMAND sh ${from_changelog} debian ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION}
          ${generated}/source-date-epoch ${generated}/changelog.Debian.gz
          ${CADASTRO_DEBIAN_REVISION} ${CADASTRO_MAINTAINER}
  DEPENDS ${changelog_inputs}
  COMMENT "Debian changelog from CHANGELOG.md" VERBATIM)
set(metainfo ${generated}/${CADASTRO_APPSTREAM_ID}.metainfo.xml)
set(metainfo_template ${CADASTRO_PACKAGING_DIR}/${CADASTRO_APPSTREAM_ID}.metainfo.xml.in)
add_custom_command(
  OUTPUT ${metainfo}
  COMMAND sh ${from_changelog} appstream ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION}
          ${generated}/source-date-epoch ${metainfo} ${metainfo_template}
  DEPENDS ${changelog_inputs} ${metainfo_template}
  COMMENT "AppStream metadata with the releases of CHANGELOG.md" VERBATIM)
# Debian names the upstream changelog changelog.gz.
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${generated}/changelog
  COMMAND gzip -9nf ${generated}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Compressing the changelog" VERBATIM)
add_custom_command(
  OUTPUT ${generated}/cadastro.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CADASTRO_PACKAGING_DIR}/cadastro.1 ${generated}/cadastro.1
  COMMAND gzip -9nf ${generated}/cadastro.1
  DEPENDS ${CADASTRO_PACKAGING_DIR}/cadastro.1
  COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(cadastro_package_files ALL
  DEPENDS ${generated}/changelog.Debian.gz ${generated}/changelog.gz ${metainfo}
          ${generated}/cadastro.1.gz)

# --- Installation ----------------------------------------------------------------------
install(FILES ${generated}/cadastro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CADASTRO_QM_FILES} DESTINATION ${CADASTRO_TRANSLATIONS_DIR})
install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CADASTRO_PACKAGING_DIR}/copyright ${generated}/changelog.Debian.gz
              ${generated}/changelog.gz ${CADASTRO_PACKAGING_DIR}/cadastro.ini.example
        DESTINATION ${CADASTRO_DOC_DIR})
# One file an administrator edits for every desk; it chooses the embedded SQLite register,
# so that the program works when first started from the menu. A conffile of the package
# (packaging/conffiles): dpkg keeps the administrator's changes on upgrades.
get_filename_component(system_settings_dir ${CADASTRO_SYSTEM_SETTINGS} DIRECTORY)
install(FILES ${CADASTRO_PACKAGING_DIR}/system-settings.ini DESTINATION ${system_settings_dir}
        RENAME cadastro.ini)
install(FILES ${CADASTRO_PACKAGING_DIR}/cadastro.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME cadastro)
# The user's guide is the installed README; the repository's README (building, testing,
# the benchmark) stays with the sources.
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md DESTINATION ${CADASTRO_DOC_DIR} RENAME README.md)
# The guide for the people at the desks, in Portuguese.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guia-do-usuario.md DESTINATION ${CADASTRO_DOC_DIR})
# Schema and sample rows, one folder per engine (postgres, sqlite, sqlserver).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cadastro/sql
        FILES_MATCHING PATTERN "*.sql" PATTERN "*.md")

# --- CPack -------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cadastro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Cadastro developers")
set(CPACK_PACKAGE_CONTACT "${CADASTRO_MAINTAINER}")
# The synopsis, then the extended description in lines of at most 80 characters (a line
# of " ." separates paragraphs).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of airline companies (Cadastro de Companhia Aérea)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Cadastro de Companhia Aérea is a small desktop front end to one database\n"
    "table, the register of airline companies: browse the records one at a\n"
    "time, create, edit, delete and save them, and search them by airline code\n"
    "or by home city.\n"
    "\n"
    "The register lives in SQLite on one desk, in PostgreSQL, or in Microsoft\n"
    "SQL Server through ODBC.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CADASTRO_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CADASTRO_MAINTAINER}")
# A Debian revision: the package is not native (its changelog is changelog.Debian.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CADASTRO_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack marks no file as a conffile by itself (debhelper would, for everything in /etc):
# the control file conffiles names the system-wide settings file. Control files get the
# modes Debian's policy asks for (0644 for conffiles).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CADASTRO_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# Libraries the executable links to are found by dpkg-shlibdeps (dpkg-dev, part of
# build-essential); without it they are named by hand. Qt loads its platform plugins at run
# time, and the program loads libpq when a PostgreSQL connection is first made, so nothing
# links to them: they are always named here, as are Qt's own translations (its dialogs in
# the desktop's language, loaded at run time) and unixODBC's driver manager setup
# (odbcinst.ini). The engines speak to libsqlite3, libpq and libodbc themselves: Qt's SQL
# module and drivers are not needed.
set(cadastro_plugin_depends "qt6-qpa-plugins, qt6-translations-l10n, unixodbc, libpq5")
find_program(CADASTRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CADASTRO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${cadastro_plugin_depends}")
else()
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
         "libc6, libstdc++6, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), "
         "libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), libsqlite3-0, libodbc2, "
         "${cadastro_plugin_depends}")
endif()
# The Tahoma-compatible font of the forms; Qt's default sans font stands in without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine")
# ODBC drivers: FreeTDS for SQL Server, psqlODBC for PostgreSQL over ODBC.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tdsodbc, odbc-postgresql")

include(CPack)
