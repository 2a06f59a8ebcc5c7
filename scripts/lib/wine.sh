# Shared by the scripts that run Windows programs: one wineserver for the whole run, so that
# every program start joins it instead of racing to start its own. Sourced; sets wine (the
# loader to run a program with) and stops the server when the script exits.

export WINEDEBUG=-all
wine=/usr/lib/wine/wine64

zelfs_start_wine() {
  # The server works in the Wine prefix, so the prefix's folder must exist first (wineboot
  # then fills it); a new machine has none. Filling a new prefix has been seen to fail once
  # in a while on a loaded machine (kernel32.dll not found): it is tried once more.
  local prefix=${WINEPREFIX:-$HOME/.wine}
  local attempt
  for attempt in 1 2; do
    mkdir -p "$prefix"
    if ! /usr/lib/wine/wineserver -p </dev/null; then
      echo "wineserver did not start (prefix $prefix)" >&2
      exit 1
    fi
    trap '/usr/lib/wine/wineserver -k || true' EXIT
    if "$wine" wineboot --init >"$prefix/wineboot.log" 2>&1; then
      return 0
    fi
    echo "wineboot failed (attempt $attempt); its log is $prefix/wineboot.log" >&2
    /usr/lib/wine/wineserver -k || true
    /usr/lib/wine/wineserver -w || true
  done
  exit 1
}
