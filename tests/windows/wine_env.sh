# Sourced by the Wine tests: a private Wine prefix in the build tree, quiet, with the folders of
# the Qt and MinGW runtime DLLs on Wine's search path. Expects BUILD (the Windows build tree) and
# QT_WIN (the Qt for Windows).
export WINEPREFIX="$BUILD/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export WINEARCH=win64
export MTOOLS_SKIP_CHECK=1
export LC_ALL=C.UTF-8
winpath() {   # the Windows form of an absolute Linux path (Wine's Z: drive is /)
  local p=$1
  printf 'Z:%s' "${p//\//\\}"
}
dll_dirs=("$QT_WIN/bin" "/usr/lib/gcc/x86_64-w64-mingw32/12-posix" "/usr/x86_64-w64-mingw32/lib")
WINEPATH=""
for d in "${dll_dirs[@]}"; do WINEPATH+="${WINEPATH:+;}$(winpath "$d")"; done
export WINEPATH
export QT_QPA_PLATFORM_PLUGIN_PATH
QT_QPA_PLATFORM_PLUGIN_PATH="$(winpath "$QT_WIN/plugins/platforms")"
# The prefix is made once (its first start takes half a minute); later starts reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
