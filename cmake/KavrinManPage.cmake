# kavrin_install_manpage(PAGE SECTION): installs the manual page PAGE (a file beside the calling
# CMakeLists.txt) compressed with gzip -9n, as Debian policy wants manual pages.
function(kavrin_install_manpage page section)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  add_custom_target(manpage_${page} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
