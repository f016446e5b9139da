# The installed layout. tovik finds arkliz beside itself before PATH, and tovik and tovik-batch
# read tovik.cfg from beside their own executables, so all of them share one directory:
#   bin/tovik, bin/arkliz, bin/tovik-batch, bin/tovik-cards, bin/tovik.cfg
#   share/tovik/examples/    the sample configuration, library lists and disk
#   share/man/man1/          tovik.1, arkliz.1, tovik-batch.1, tovik-cards.1
#   share/doc/tovik/         README.md
include(GNUInstallDirs)

# tovik-cards reads the same tovik.cfg beside it for the card layout.
install(TARGETS tovik arkliz tovik-batch tovik-cards RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Without a tovik.cfg the program does not start, so the sample becomes the first one; an
# installation over an earlier one keeps the configuration its user has edited.
install(CODE "set(tovik_sample_cfg \"${PROJECT_SOURCE_DIR}/examples/tovik.cfg\")
  set(tovik_bindir \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
  if(IS_ABSOLUTE "${tovik_bindir}")
    set(tovik_cfg_dir "${tovik_bindir}")
  else()
    set(tovik_cfg_dir "${CMAKE_INSTALL_PREFIX}/${tovik_bindir}")
  endif()
  if(EXISTS "$ENV{DESTDIR}${tovik_cfg_dir}/tovik.cfg")
    message(STATUS "Kept: $ENV{DESTDIR}${tovik_cfg_dir}/tovik.cfg")
  else()
    file(INSTALL DESTINATION "${tovik_cfg_dir}" TYPE FILE FILES "${tovik_sample_cfg}")
  endif()
]])

install(FILES examples/tovik.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/tovik/examples)
install(DIRECTORY examples/lists examples/disk DESTINATION ${CMAKE_INSTALL_DATADIR}/tovik/examples)
install(FILES docs/man/tovik.1 docs/man/arkliz.1 docs/man/tovik-batch.1 docs/man/tovik-cards.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
