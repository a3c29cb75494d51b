# The cross build for Windows (see mingw-w64-x86_64.cmake): the libraries Debian has no Windows
# build of are cross-built once into the build tree from Debian's source packages, and
# cpp-httplib is used header-only (its original single header) with Windows sockets.
set(KAVRIN_WIN_DEPS "${KAVRIN_WIN_DEPS}" CACHE PATH "Cross-built libraries for Windows")
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-windows-deps.sh ${CMAKE_TOOLCHAIN_FILE}
          ${CMAKE_BINARY_DIR}/win-deps ${KAVRIN_WIN_DEPS}
  RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "Cross-building the libraries for Windows failed (see ${CMAKE_BINARY_DIR}/win-deps/*.log)")
endif()
# pkg-config answers for Windows libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "${KAVRIN_WIN_DEPS}/lib/pkgconfig:/usr/${KAVRIN_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${KAVRIN_WIN_DEPS}/httplib"
  INTERFACE_LINK_LIBRARIES "ws2_32")
set(HTTPLIB_FOUND TRUE)

# The window's translation and icons come from the Linux build of the same sources, whose tools
# (lupdate, lrelease, the icon drawing) run on Linux.
set(KAVRIN_HOST_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH "Linux build tree of the same sources")

# TagLib is linked statically: its headers must not declare DLL imports.
add_compile_definitions(UNICODE _UNICODE __USE_MINGW_ANSI_STDIO=1 TAGLIB_STATIC)
set(ZLIB_USE_STATIC_LIBS ON)
