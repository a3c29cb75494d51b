# The English translation of the window texts. The texts are written in Chinese inside tr(); the
# English ones live in kavrin_en.ts, compiled by lrelease into kavrin_en.qm and embedded as
# ":/i18n/kavrin_en.qm". Every build first brings a copy of the .ts file up to date with the
# sources (lupdate) and fails, naming the texts, when one has no finished English translation.
# `cmake --build build --target kavrin_ts_update` adds new texts to the .ts file in the source tree.

set(KAVRIN_TS_FILE ${CMAKE_CURRENT_LIST_DIR}/kavrin_en.ts)
set(KAVRIN_TS_DIR ${CMAKE_CURRENT_BINARY_DIR}/translations)
set(KAVRIN_TS_CURRENT ${KAVRIN_TS_DIR}/kavrin_en.current.ts)
set(KAVRIN_QM_FILE ${KAVRIN_TS_DIR}/kavrin_en.qm)
file(MAKE_DIRECTORY ${KAVRIN_TS_DIR})

if(CMAKE_CROSSCOMPILING)
  # The cross build has no Qt tools that run here: it takes the translation the Linux build made
  # (and checked) from the same sources.
  add_custom_command(OUTPUT ${KAVRIN_QM_FILE}
    COMMAND ${CMAKE_COMMAND} -E copy ${KAVRIN_HOST_BUILD}/app/translations/kavrin_en.qm ${KAVRIN_QM_FILE}
    DEPENDS ${KAVRIN_HOST_BUILD}/app/translations/kavrin_en.qm
    COMMENT "Taking the English translation from the Linux build"
    VERBATIM)
else()
find_package(Qt5LinguistTools REQUIRED)

# Every folder whose code may show a text in the window.
set(KAVRIN_TR_SOURCES)
foreach(dir ui ui_support app library server)
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.ui)
  list(APPEND KAVRIN_TR_SOURCES ${sources})
endforeach()
set(KAVRIN_LUPDATE_OPTIONS -silent -I ${PROJECT_SOURCE_DIR} -no-obsolete -locations none -source-language zh_CN -target-language en)

add_executable(kavrin_tscheck ${CMAKE_CURRENT_LIST_DIR}/tscheck.cpp)
target_link_libraries(kavrin_tscheck PRIVATE Qt5::Core)

add_custom_command(OUTPUT ${KAVRIN_QM_FILE}
  COMMAND ${CMAKE_COMMAND} -E copy ${KAVRIN_TS_FILE} ${KAVRIN_TS_CURRENT}
  COMMAND Qt5::lupdate ${KAVRIN_LUPDATE_OPTIONS} ${KAVRIN_TR_SOURCES} -ts ${KAVRIN_TS_CURRENT}
  COMMAND kavrin_tscheck ${KAVRIN_TS_CURRENT} ${KAVRIN_TS_FILE}
  COMMAND Qt5::lrelease -silent ${KAVRIN_TS_CURRENT} -qm ${KAVRIN_QM_FILE}
  DEPENDS ${KAVRIN_TS_FILE} ${KAVRIN_TR_SOURCES} kavrin_tscheck
  COMMENT "Checking and compiling the English translation"
  VERBATIM)

add_custom_target(kavrin_ts_update
  COMMAND Qt5::lupdate ${KAVRIN_LUPDATE_OPTIONS} ${KAVRIN_TR_SOURCES} -ts ${KAVRIN_TS_FILE}
  COMMENT "Adding the window texts of the sources to ${KAVRIN_TS_FILE}"
  VERBATIM)

endif()

set(KAVRIN_QM_QRC ${KAVRIN_TS_DIR}/kavrin_translations.qrc)
file(WRITE ${KAVRIN_QM_QRC}.in
  "<RCC>\n  <qresource prefix=\"/i18n\">\n    <file alias=\"kavrin_en.qm\">${KAVRIN_QM_FILE}</file>\n  </qresource>\n</RCC>\n")
configure_file(${KAVRIN_QM_QRC}.in ${KAVRIN_QM_QRC} COPYONLY)
qt5_add_resources(KAVRIN_TRANSLATION_RESOURCES ${KAVRIN_QM_QRC})
