# Installing on Linux (`cmake --install`) and the Debian package (`cpack -G DEB`).
# The programs keep their tool-folder layout, the plugins beside them:
#   <prefix>/lib/quorvel/quorvel, quorvel-cli, Plugins/libbrelcodec.so, Plugins/texconv
#   <prefix>/bin/quorvel, quorvel-cli            links to those
#   <prefix>/share/applications/quorvel.desktop, share/icons/hicolor/128x128/apps/quorvel.png
# An installed program's folder takes no files of the user: the writable ones
# (Quorvel.ini, temppacks, originals, Cache) live in $XDG_DATA_HOME/Quorvel
# (platform/tool_folder.h).
include(GNUInstallDirs)
# A private program folder: no multiarch triple in its name, as Debian's own.
set(QV_INSTALL_FOLDER lib/quorvel)
set(QV_DOC_FOLDER ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)

set(QV_INSTALLED_PROGRAMS quorvel-cli)
if(TARGET quorvel)
  list(PREPEND QV_INSTALLED_PROGRAMS quorvel)
endif()
install(TARGETS ${QV_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${QV_INSTALL_FOLDER})
install(TARGETS brelcodec LIBRARY DESTINATION ${QV_INSTALL_FOLDER}/Plugins NAMELINK_SKIP)
install(TARGETS texconv RUNTIME DESTINATION ${QV_INSTALL_FOLDER}/Plugins)
foreach(program IN LISTS QV_INSTALLED_PROGRAMS)
  # Relative links, so that a package staged under DESTDIR points into itself.
  file(RELATIVE_PATH target /${CMAKE_INSTALL_BINDIR} /${QV_INSTALL_FOLDER}/${program})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" SYMBOLIC)")
endforeach()
if(TARGET quorvel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorvel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/patch-format.md
        DESTINATION ${QV_DOC_FOLDER})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${QV_DOC_FOLDER})

# ---- the Debian package: dist/quorvel_<version>_amd64.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvel developers <quorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Modding tool for the game Velk's pictures and sounds")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Modding tool for the game Velk's pictures and sounds
 Browse the data blocks of the game's package, view textures, play sounds, export
 and import them, and save back into the game's own files; with a command line
 (quorvel-cli) and Brelcodec, the game's LW codec as a shared library.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plugins folder is private: dpkg-shlibdeps need not find a package for it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_FOLDER}/Plugins)
# Unseen by dpkg-shlibdeps, as nothing links them: Qt Multimedia's sound output,
# Chinese glyphs, Qt's Chinese texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_STRIP_FILES ON)
include(CPack)
