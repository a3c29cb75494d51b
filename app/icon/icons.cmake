# The program's icons, all made at build time from one drawing (kavrin.svg): the hicolor PNG sizes
# a desktop uses, and the Windows icon file embedded as ":/KV/app.ico" (also the about dialog's
# logo). The PNG sizes are embedded too (":/KV/kavrin-<size>.png"), for the window icon on screens
# of any scale.

set(KAVRIN_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/kavrin.svg)
set(KAVRIN_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(KAVRIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KAVRIN_ICON_ICO ${KAVRIN_ICON_DIR}/app.ico)

set(KAVRIN_ICON_PNGS)
set(KAVRIN_ICON_QRC_FILES "    <file alias=\"app.ico\">${KAVRIN_ICON_ICO}</file>\n")
foreach(size ${KAVRIN_ICON_SIZES})
  set(png ${KAVRIN_ICON_DIR}/hicolor/${size}x${size}/apps/kavrin.png)
  list(APPEND KAVRIN_ICON_PNGS ${png})
  string(APPEND KAVRIN_ICON_QRC_FILES "    <file alias=\"kavrin-${size}.png\">${png}</file>\n")
endforeach()

if(CMAKE_CROSSCOMPILING)
  # The cross build takes the icons the Linux build drew (its drawing program runs on Linux).
  add_custom_command(OUTPUT ${KAVRIN_ICON_PNGS} ${KAVRIN_ICON_ICO}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KAVRIN_HOST_BUILD}/app/icons ${KAVRIN_ICON_DIR}
    DEPENDS ${KAVRIN_HOST_BUILD}/app/icons/app.ico
    COMMENT "Taking the icons from the Linux build"
    VERBATIM)
else()
find_package(Qt5 REQUIRED COMPONENTS Svg)
add_executable(kavrin_makeicons ${CMAKE_CURRENT_LIST_DIR}/makeicons.cpp)
target_link_libraries(kavrin_makeicons PRIVATE Qt5::Gui Qt5::Svg)

add_custom_command(OUTPUT ${KAVRIN_ICON_PNGS} ${KAVRIN_ICON_ICO}
  COMMAND kavrin_makeicons ${KAVRIN_ICON_SVG} ${KAVRIN_ICON_DIR}/hicolor ${KAVRIN_ICON_SIZES}
  COMMAND kavrin_makeicons ${KAVRIN_ICON_SVG} --ico ${KAVRIN_ICON_ICO}
  DEPENDS ${KAVRIN_ICON_SVG} kavrin_makeicons
  COMMENT "Drawing the icons"
  VERBATIM)

endif()

set(KAVRIN_ICON_QRC ${KAVRIN_ICON_DIR}/kavrin_icons.qrc)
file(WRITE ${KAVRIN_ICON_QRC}.in "<RCC>\n  <qresource prefix=\"/KV\">\n${KAVRIN_ICON_QRC_FILES}  </qresource>\n</RCC>\n")
configure_file(${KAVRIN_ICON_QRC}.in ${KAVRIN_ICON_QRC} COPYONLY)
qt5_add_resources(KAVRIN_ICON_RESOURCES ${KAVRIN_ICON_QRC})

install(DIRECTORY ${KAVRIN_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${KAVRIN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
