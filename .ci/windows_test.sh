#!/usr/bin/env bash
# The Windows lane's test run: the project's test suite in python.org's
# CPython 3.12 for 64-bit Windows under wine, against the Windows wheel.
#
# Prepares the interpreter (.ci/windows_python.sh), installs the test tools
# (tests/windows/requirements.txt) for it once per change of that list, builds
# the test-only probe modules for Windows, installs the wheel of
# dist/windows/ with the Windows interpreter's own pip (which also writes the
# console script's .exe), then runs pytest there; under root, the tests of
# read-only files (the frozen host's too) once more as an ordinary user (see the end).
#
# Usage: .ci/windows_test.sh [PYTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/windows_env.sh

.ci/windows_python.sh
site="$WINDOWS_PYTHON_DIR/Lib/site-packages"
tools=tests/windows/requirements.txt
if ! cmp -s "$tools" "$site/.tools"; then
  "$PYTHON" -m pip install -q --upgrade --target "$site" --platform win_amd64 \
    --python-version 3.12 --implementation cp --only-binary :all: -r "$tools"
  rm -rf "$site/bin"            # the build machine's launchers of those tools
  cp "$tools" "$site/.tools"
fi

# The test-only modules: the engine's rounding and generator (tests/native/),
# the Python-facing layer (tests/pyutil/).
[ -d "$WINDOWS_SDK/lib" ] || windows_sdk
for probe in native pyutil; do
  windows_cmake "tests/$probe" "build/windows/probe-$probe" "build/windows/probe-$probe-stage" >/dev/null
  cp "build/windows/probe-$probe-stage/"*_probe*.pyd "$site/"
done

wheel=$(ls dist/windows/tessaly-*-cp312-cp312-win_amd64.whl)
windows_python -m pip install -q --no-index --no-deps --force-reinstall \
  --no-warn-script-location "$wheel"

workers=${WINDOWS_TEST_WORKERS:-8}
# A test that hangs under wine ends its worker after the timeout, with a
# stack dump, instead of the lane.
# --dist loadgroup: the tests that share the frozen builds run in one worker,
# which builds them once (in each worker that ran one of them otherwise).
windows_python -m pytest -p xdist -n "$workers" --dist loadgroup -p timeout --timeout=300 "$@"

# Under root, wine keeps the read-only attribute as mode bits only, which
# root ignores, so the tests of read-only files skip above.  They run again
# as an ordinary user made for the lane, with its own wine prefix, as a
# Windows user runs the host.  That user must reach the checkout and the
# interpreter; a checkout under a home closed to others (mode 0700) it cannot
# enter, so the lane then copies what these tests need (the checkout's files,
# the interpreter with the wheel installed anew) into a folder of its own
# outside the checkout and runs them there.  Where even that folder is out of
# the user's reach, the run says so and skips them.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  lane_user=tessaly-lane
  id "$lane_user" >/dev/null 2>&1 \
    || useradd --system --no-create-home --shell /usr/sbin/nologin "$lane_user"
  # Runs a command as the lane user, from `$lane_dir` (a folder it can enter:
  # wine and Python fail at start in a working folder they cannot read).
  as_lane_user() {
    (cd "$lane_dir" && setpriv --reuid="$lane_user" --regid="$(id -g "$lane_user")" --init-groups \
      env HOME="$lane_home" WINEPREFIX="$lane_home/wine" "$@" 2>&1 | cat
     exit "${PIPESTATUS[0]}")
  }
  lane_reaches() { lane_dir=/ as_lane_user test -r "$1" >/dev/null 2>&1; }

  lane_dir=$PWD
  lane_python=$WINDOWS_PYTHON_DIR
  lane_home=$WINDOWS_CACHE/lane-home
  if ! lane_reaches "$PWD/pyproject.toml" || ! lane_reaches "$WINDOWS_PYTHON_DIR/python.exe"; then
    # One folder per checkout, kept between runs for its wine prefix.
    lane_cache=${WINDOWS_LANE_CACHE:-/var/tmp/tessaly-windows-lane-$(printf %s "$PWD" | sha1sum | cut -c1-12)}
    echo "windows lane: $lane_user cannot enter $PWD; the read-only tests run from a copy in $lane_cache"
    lane_dir=$lane_cache/checkout
    lane_python=$lane_cache/python
    lane_home=$lane_cache/home
    mkdir -p "$lane_cache"
    chmod 0755 "$lane_cache"
    rm -rf "$lane_dir" "$lane_python"
    mkdir -p "$lane_dir"
    git ls-files -z | tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$lane_dir"
    cp -a "$WINDOWS_PYTHON_DIR" "$lane_python"
    # Anew, so that the console script's .exe names the copied interpreter.
    WINDOWS_PYTHON_DIR=$lane_python windows_python -m pip install -q --no-index --no-deps \
      --force-reinstall --no-warn-script-location "$wheel"
    chmod -R a+rX "$lane_dir" "$lane_python"
  fi
  mkdir -p "$lane_home"
  chown "$lane_user:" "$lane_home"
  if ! lane_reaches "$lane_dir/pyproject.toml" || ! lane_reaches "$lane_python/python.exe" \
      || ! lane_reaches "$lane_home"; then
    echo "windows lane: the read-only tests as $lane_user are skipped: it cannot reach $lane_dir" \
      "(a folder above it is closed to other users)"
    exit 0
  fi
  if [ ! -d "$lane_home/wine/drive_c" ]; then
    if ! out=$(as_lane_user wine wineboot --init); then
      echo "windows lane: wineboot as $lane_user failed:"
      echo "$out"
      exit 1
    fi
  fi
  # -p no:cacheprovider: the checkout is not the lane user's to write.
  as_lane_user wine "$lane_python/python.exe" -m pytest -p no:cacheprovider -rs \
    tests/windows tests/installer tests/frozen -k "read_only or unwritable or takes_no_new_file" "$@"
fi
