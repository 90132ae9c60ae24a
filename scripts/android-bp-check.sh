#!/usr/bin/env bash
# Usage: scripts/android-bp-check.sh [BUILD_DIR]      (default: build-android-bp/)
# Checks that Android.bp is as bpfmt writes it and builds the library and the device tools from
# it with Debian's mini-soong, in both chipset configurations, linked with --no-undefined as
# the Android build links them and compiled with -Werror; refuses a planted call to a name the
# chipset adapter does not provide; runs the install-tree module test and each tool's --version.
# Compares the device tests' sources with CMake's suites and runs them, each case on its own.
# Needs blueprint-tools, mini-soong, dpkg-dev, android-liblog-dev, android-libcutils-dev, the
# suite's build (CMake, GoogleTest) and jq.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; exit 0 ;;
  -*) echo "android-bp-check.sh: unknown option $1 (see android-bp-check.sh --help)" >&2; exit 2 ;;
esac
build="$(mkdir -p "${1:-$root/build-android-bp}" && cd "${1:-$root/build-android-bp}" && pwd)"
jobs="${ZAMTO_JOBS:-$(nproc)}"
android_libs="/usr/lib/$(gcc -print-multiarch)/android"
cc="${CC:-cc}"

fail() {
  echo "android-bp-check: $1" >&2
  exit 1
}

# bpfmt -d prints what it would change, and exits 0 either way.
format_diff="$(bpfmt -d "$root/Android.bp")"
if [ -n "$format_diff" ]; then
  printf '%s\n' "$format_diff"
  fail "Android.bp is not as bpfmt writes it"
fi

# The device's libraries: libcutils as the properties stand-in with an atrace that collects
# nothing (Debian's libcutils exports no property_get), and a chipset's libdiag: the shim's
# answers under the names the adapter's template calls (chipset_diag.h), and none of the
# library's own, as a stock chipset library exports.
stand_ins="$build/stand_ins"
mkdir -p "$stand_ins"
"$cc" -shared -fPIC -O2 -Wall -Wextra -Werror -I"$root/platform/include" \
  -o "$stand_ins/libcutils.so" "$root/platform/host/properties/properties.c" \
  "$root/platform/host/atrace/atrace.c"
"$cc" -shared -fPIC -O2 -Wall -Wextra -Werror -I"$root/platform/include" \
  -Ddiag_init=chipset_diag_start -Ddiag_code_enabled=chipset_diag_log_enabled \
  -Ddiag_packet_alloc=chipset_diag_log_alloc -Ddiag_packet_commit=chipset_diag_log_commit \
  -Ddiag_deinit=chipset_diag_stop \
  -o "$stand_ins/libdiag.so" "$root/platform/device/chipset_adapter/diag_shim.c"

# mini-soong reads Android.bp in the current folder and builds there: a tree of links per
# chipset configuration keeps the output out of the sources. It builds no cc_test: the device
# tests are built as binaries (gtest linked by hand, as Soong links it to a cc_test). It writes
# no variables (sources, include folders, libraries) for a binary, and none for a list that no
# module names: the same file read with the binaries as libraries, and with a defaults module
# per configuration's adapter sources, gives them under the same names. It stops without a word
# at what it cannot parse, so every module must be in its output.
link_tree() {
  local dir="$1" entry
  rm -rf "$dir" && mkdir -p "$dir"
  for entry in osal platform tools tests; do ln -s "$root/$entry" "$dir/$entry"; done
}
makefile="$build/Makefile.soong"
link_tree "$build/parse"
printf 'cc_defaults {\n    name: "check_%s",\n    srcs: %s,\n}\n' \
  diag_shim zamto_diag_shim_srcs diag_chipset zamto_diag_chipset_srcs >"$build/check.bp"
sed 's/^cc_test {/cc_binary {/' "$root/Android.bp" | cat - "$build/check.bp" \
  >"$build/parse/Android.bp"
sed 's/^cc_\(binary\|test\) {/cc_library_shared {/' "$root/Android.bp" | cat - "$build/check.bp" \
  >"$build/parse/binaries_as_libraries.bp"
binary_names='zamto-conf|zamto-msg|zamto_os_api_test_[a-z_]+'
(cd "$build/parse" && mini-soong Android.bp >"$makefile" &&
  mini-soong binaries_as_libraries.bp >"$build/binary_vars.mk") 2>"$build/mini-soong.log" ||
  fail "mini-soong failed: $(cat "$build/mini-soong.log")"
grep -E "^($binary_names)_(CXXFLAGS|CFLAGS|LDFLAGS|LDLIBS|SRCS|INCLUDES) " \
  "$build/binary_vars.mk" >>"$makefile" || true
device_tests=($(sed -n 's/^    name: "\(zamto_os_api_test_[a-z_]*\)",$/\1/p' "$root/Android.bp"))
for module in $(sed -n 's/^    name: "\(lib[^"]*\|zamto-[^"]*\)",$/\1/p' "$root/Android.bp") \
              "${device_tests[@]}"; do
  grep -q "^${module}_SRCS " "$makefile" ||
    fail "mini-soong did not read $module (is there something in Android.bp it cannot parse?)"
done
[ ${#device_tests[@]} -gt 0 ] || fail "Android.bp has no device test"

# mini-soong reads no soong_config defaults: each configuration selects its adapter sources and
# the chipset's libraries itself, as zamto.chipset_libraries does. Nor does it pass on a static
# library's export_include_dirs (the tools' command-line library's); it drops -Werror from the
# modules' flags and knows no cpp_std (it builds C++ as C++11).
configure() {
  local config="$1" dir="$build/$1"
  link_tree "$dir"
  cp "$makefile" "$dir/Makefile"
  {
    echo "libzamto_chipset_adapter_SRCS += \$(check_diag_${config}_SRCS)"
    if [ "$config" = chipset ]; then echo "libzamto_os_api_LDLIBS += -ldiag"; fi
    echo 'zamto-conf_CXXFLAGS += $(libzamto_tool_cli_INCLUDES)'
    echo 'zamto-msg_CXXFLAGS += $(libzamto_tool_cli_INCLUDES)'
    echo "device_tests := ${device_tests[*]}"
    echo "test_objects := $build/test_objects"
    echo 'CFLAGS += -Werror'
    echo 'CXXFLAGS += -std=c++17 -Werror'
    cat <<'MAKE'
# mini-soong compiles a module's C and C++ sources in one command, where -Werror turns the C++
# options into errors for the C files: they are compiled apart, with the module's C flags.
define c_objects
$(1)_C_OBJS := $$(patsubst %.c,obj/$(1)/%.o,$$(filter %.c,$$($(1)_SRCS)))
$$($(1)_C_OBJS): obj/$(1)/%.o: %.c
	@mkdir -p $$(@D)
	$$(CC) $$(CPPFLAGS) $$(CFLAGS) $$($(1)_CFLAGS) -c $$< -o $$@
$(1)_SRCS := $$(filter-out %.c,$$($(1)_SRCS)) $$($(1)_C_OBJS)
$(2): $$($(1)_C_OBJS)
endef
$(eval $(call c_objects,libzamto_os_api,libzamto_os_api.so.$(libzamto_os_api_soversion)))
$(eval $(call c_objects,zamto-conf,zamto-conf))
$(eval $(call c_objects,zamto-msg,zamto-msg))
# gtest as Soong gives it to a cc_test (with libm after it: the C libraries mini-soong names
# first come before any static library), and the library's headers and folder, which
# mini-soong does not take from a defaults module's shared_libs. A test's sources compile a
# file at a time, once for both configurations: only the library they link differs.
define device_test
$(1)_CXXFLAGS += $$(libzamto_os_api_INCLUDES)
$(1)_LDFLAGS += -L.
$(1)_LDLIBS += -lgtest_main -lgtest -lm
$(1)_OBJS := $$(patsubst %.cpp,$(test_objects)/$(1)/%.o,$$($(1)_SRCS))
$$($(1)_OBJS): $(test_objects)/$(1)/%.o: %.cpp
	@mkdir -p $$(@D)
	$$(CC) $$(CPPFLAGS) $$(CFLAGS) $$($(1)_CFLAGS) $$(CXXFLAGS) $$($(1)_CXXFLAGS) -c $$< -o $$@
$(1)_SRCS := $$($(1)_OBJS)
$(1): $$($(1)_OBJS)
endef
$(foreach test,$(device_tests),$(eval $(call device_test,$(test))))
MAKE
  } >"$dir/config.mk"
}

# The stand-ins come first on the link line: mini-soong adds the folder of Debian's Android
# libraries to it wherever one of their names is there. The tools' links find the library's
# own needed libraries by the same folders.
rpath_links="-Wl,-rpath-link,$stand_ins -Wl,-rpath-link,$android_libs"
make_in() {
  local dir="$1"
  shift
  make -C "$dir" -f Makefile -f config.mk -j "$jobs" \
    LDFLAGS="-L$stand_ins -L$android_libs -Wl,--no-undefined $rpath_links" \
    CPPFLAGS="-isystem /usr/include/android -isystem $root/platform/device/bionic_stand_in" "$@"
}

needed() { readelf -d "$1" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p'; }

# A call in the library to a name the adapter does not provide must fail the link.
refuses_planted_call() {
  local dir="$1" output
  printf '%s\n' '// planted by the Android.bp check' 'extern "C" void diag_flush(void);' \
    'extern "C" void zamto_planted_call(void) { diag_flush(); }' >"$dir/planted.cpp"
  echo 'libzamto_os_api_SRCS += planted.cpp' >"$dir/planted.mk"
  if output="$(make_in "$dir" -B -f planted.mk libzamto_os_api.so 2>&1)"; then
    fail "$dir: the library linked with a call to diag_flush, which nothing provides"
  fi
  grep -q "undefined reference to .diag_flush" <<<"$output" ||
    fail "$dir: the planted call failed, but not as an undefined name:"$'\n'"$output"
  rm -f "$dir/planted.cpp" "$dir/planted.mk"
  make_in "$dir" -B libzamto_os_api.so >/dev/null
}

rm -rf "$build/test_objects"
for config in shim chipset; do
  configure "$config"
  dir="$build/$config"
  # A binary's rule names none of its static libraries: they come first.
  make_in "$dir" libzamto_conf_rules.a libzamto_chipset_adapter.a libzamto_tool_cli.a
  make_in "$dir" libzamto_os_api.so
  make_in "$dir" zamto-conf zamto-msg "${device_tests[@]}"
  # The adapter's names stay inside the library; only a chipset configuration needs libdiag,
  # and zamto-conf never does.
  if nm -D --defined-only "$dir/libzamto_os_api.so" | grep -Ew 'diag_[a-z_]+|LOC_PATH_ZAMTO_CONF'
  then
    fail "$config: the library exports a name of the chipset adapter"
  fi
  want_diag=$([ "$config" = chipset ] && echo yes || echo no)
  has_diag=$(needed "$dir/libzamto_os_api.so" | grep -q '^libdiag\.so$' && echo yes || echo no)
  [ "$want_diag" = "$has_diag" ] || fail "$config: the library needs libdiag: $has_diag"
  if needed "$dir/zamto-conf" | grep -E 'diag|gps'; then fail "$config: zamto-conf needs those"; fi
  refuses_planted_call "$dir"
  for tool in zamto-conf zamto-msg; do
    LD_LIBRARY_PATH="$stand_ins:$dir:$android_libs" "$dir/$tool" --version >/dev/null
  done
  echo "$config configuration: the library, the tools and the device tests link with" \
    "--no-undefined; a planted call to diag_flush does not"
done

# The device tests' sources against the host suites of the same names, as CMake's file API
# gives them: the suite's own sources, the support library's and, where the suite links them,
# the stand-ins'; less what needs a host tool or a configuration path of the test's own, plus
# the device's answer to that.
host_only=(
  tests/support/device_sandbox.cpp       # the device-layout sandbox (bubblewrap)
  tests/support/child_exec.cpp           # programs started under a cross build's emulator
  tests/support/conf_path_override.cpp   # the configuration path, which a device fixes
  tests/msg_queue/send_receive_test.cpp  # cases in the sandbox and across processes
)
device_only=(tests/support/conf_path_platform.cpp)
cmake_build="$build/cmake"
mkdir -p "$cmake_build/.cmake/api/v1/query" && touch "$cmake_build/.cmake/api/v1/query/codemodel-v2"
cmake -S "$root" -B "$cmake_build" -G Ninja -DZAMTO_BUILD_BENCHMARKS=OFF >/dev/null
reply="$cmake_build/.cmake/api/v1/reply"
codemodel="$reply/$(jq -r '.reply["codemodel-v2"].jsonFile' "$reply"/index-*.json)"
target_file() { jq -r --arg name "$1" '.configurations[0].targets[] | select(.name == $name)
                                      | .jsonFile' "$codemodel"; }
cmake_sources() {
  jq -r '.sources[] | select(.isGenerated | not) | .path' "$reply/$(target_file "$1")"
}
links_standins() {
  jq -e '[.dependencies[]?.id | startswith("zamto_standins::")] | any' \
    "$reply/$(target_file "$1")" >/dev/null
}
printf 'print-%%:\n\t@echo $($*_SRCS)\n' >"$build/print.mk"
for test in "${device_tests[@]}"; do
  suite="${test#zamto_os_api_}"
  [ -n "$(target_file "$suite")" ] || fail "$test: CMake has no suite $suite"
  {
    cmake_sources "$suite"
    cmake_sources zamto_test_support
    if links_standins "$suite"; then cmake_sources zamto_standins; fi
    printf '%s\n' "${device_only[@]}"
  } | grep -vxF -f <(printf '%s\n' "${host_only[@]}") | sort >"$build/$test.cmake"
  make -s -C "$build/shim" -f Makefile -f "$build/print.mk" "print-$test" | tr ' ' '\n' |
    sed '/^$/d' | sort >"$build/$test.bp"
  if ! difference="$(diff "$build/$test.cmake" "$build/$test.bp")"; then
    fail "$test: Android.bp's sources (>) differ from CMake's $suite (<):"$'\n'"$difference"
  fi
done
echo "the device tests' sources are CMake's suites' (${#device_tests[@]} suites)"

# The device tests run here against the library in the default configuration, each case in a
# process of its own, as isolated: true runs them.
run_cases() {
  "$1" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
    TEST="$1" xargs -P "$jobs" -I{} sh -c \
      'out="$(timeout 120 "$TEST" --gtest_filter="$1" 2>&1)" || { printf "%s\n" "$out"; exit 1; }' \
      _ {}
}
for test in "${device_tests[@]}"; do
  LD_LIBRARY_PATH="$stand_ins:$build/shim:$android_libs" TMPDIR="${TMPDIR:-/tmp}" \
    run_cases "$build/shim/$test" || fail "$test: a case failed"
done
echo "the device tests pass against the library as a device links it"

# The module test against the default configuration, installed as a tree would install it.
prefix="$build/prefix"
rm -rf "$prefix"
make_in "$build/shim" DESTDIR="$prefix" prefix= libdir=/lib install >/dev/null
LD_LIBRARY_PATH="$stand_ins:$prefix/lib:$android_libs" \
  bash "$root/tests/install/install_test.sh" --prefix "$prefix" "$cc" \
  "$root/tests/install/module.c"
