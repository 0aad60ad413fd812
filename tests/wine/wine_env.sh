# Sourced by the scripts that drive Wine: Wine quiet and headless, a count
# of failed checks, and where the prefix is.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# use_prefix WORK: keeps $WINEPREFIX when it names a prefix that exists (the
# test command's), else takes WORK/prefix and sets own_prefix, for the
# script to make it (boot_own_prefix) and remove it at the end.
use_prefix() {
  if [[ -z ${WINEPREFIX:-} || ! -d ${WINEPREFIX:-} ]]; then
    export WINEPREFIX=$1/prefix
    own_prefix=1
  fi
}

# Makes and boots the prefix when it is the script's own.
boot_own_prefix() {
  [[ -n ${own_prefix:-} ]] || return 0
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
}
