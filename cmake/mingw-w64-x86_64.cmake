# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix threads) and the Qt for
# Windows cross-built beside the project. Use:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake [-DKAVRIN_QT_WIN=/path]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAVRIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVRIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRIN_MINGW}-windres)

# The Qt for Windows: KAVRIN_QT_WIN (cache or environment), else ../shared/qt5-mingw64 beside the
# project. The toolchain file runs again for try_compile: pass the choice on to it.
if(NOT KAVRIN_QT_WIN AND DEFINED ENV{KAVRIN_QT_WIN})
  set(KAVRIN_QT_WIN "$ENV{KAVRIN_QT_WIN}")
endif()
if(NOT KAVRIN_QT_WIN)
  get_filename_component(KAVRIN_QT_WIN "${CMAKE_CURRENT_LIST_DIR}/../../shared/qt5-mingw64" ABSOLUTE)
endif()
set(KAVRIN_QT_WIN "${KAVRIN_QT_WIN}" CACHE PATH "Qt 5 for Windows (mingw-w64 build)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAVRIN_QT_WIN KAVRIN_WIN_DEPS)

# Libraries cross-built by the build itself (jsoncpp, TagLib, LZ4, libjpeg) land here.
if(NOT KAVRIN_WIN_DEPS)
  set(KAVRIN_WIN_DEPS "${CMAKE_BINARY_DIR}/win-deps/prefix")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRIN_MINGW} "${KAVRIN_QT_WIN}" "${KAVRIN_WIN_DEPS}")
set(CMAKE_PREFIX_PATH "${KAVRIN_QT_WIN}" "${KAVRIN_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
