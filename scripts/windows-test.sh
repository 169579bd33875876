#!/usr/bin/env bash
# The tests of the Windows programs under Wine (`make windows-test`):
#   scripts/windows-test.sh <windows build> <linux build>
# 1. unit_tests.exe of the Windows build: the unit tests that need no Linux;
# 2. the end-to-end tests of the Linux build, run against the .exe files
#    (TW_E2E_WINDOWS_BIN) with their local HTTP servers on the Linux side;
# 3. the MCP SDK client test (tests/mcp) against gazette.exe.
# Tests of what Wine cannot do are left out here, each with the reason.
set -euo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
export TW_E2E_WINE=$wine
# Wine turns the Linux side's arguments and names into UTF-16 by the
# locale's character set: UTF-8, as the tests write them.
export LC_ALL=C.UTF-8

# One Wine session for the whole run: a program starts in a fraction of a
# second once its server runs.
mkdir -p "$WINEPREFIX"
# (One already running for this prefix serves as well.)
"$wineserver" -p 2>/dev/null || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1
# Wine puts its own profile folder into USERPROFILE at every start of a
# session; without that value the test's own variable (its temporary home
# folder) reaches the programs, as HOME does on Linux.
# (Already gone when a session of this prefix is still running.)
"$wine" reg delete 'HKCU\Volatile Environment' /v USERPROFILE /f >/dev/null 2>&1 || true

# Left out under Wine, with the reason:
e2e_skipped=(
  # The completion scripts run the program from bash or fish, which cannot
  # run a Windows program (no binfmt registration for Wine here).
  'CliE2eTest.BashCompletionOffersCommandsAndFlags'
  'CompletionValuesTest.BashQuotesValuesAndListsDescriptions'
  'CompletionValuesTest.FishShowsDescriptions'
  # The dynamic loader's report (LD_DEBUG) is Linux's; the Windows programs
  # link libcurl and libxml2 in.
  'StartupE2eTest.*'
  # These check the daemon through Linux process ids, signals and exit
  # statuses (waitpid, kill, SIGTERM, ended and unrelated Linux processes);
  # a Windows daemon's id is one of Wine's, and Windows has no signals.
  # DetachedDaemonSyncsOnItsTimerAndStopsWithDown runs: PID file, sync from
  # the local server, refusal of a second start, status, and down.
  'GazetteDaemonTest.BrokenListDuringTicksIsReportedAndSyncingResumes'
  'GazetteDaemonTest.DetachedStartWithoutPIDFileStopsItsChild'
  'GazetteDaemonTest.IntervalTexts'
  'GazetteDaemonTest.PIDFilesThatNameNoDaemon'
  'GazetteDaemonTest.SecondStartOfEitherFormIsRefused'
  'GazetteDaemonTest.StopRequestRemovesThePIDFileOnlyWhileItIsItsOwn'
  'GazetteDaemonTest.TwoDetachedStartsAtOnceMakeOneDaemon'
  'GazetteDaemonTest.DownFindsTheDaemonWhosePIDFileWasDeleted'
  'GazetteDaemonTest.ForegroundDaemonWithFlagsIsRecognised'
  'GazetteDaemonTest.DetachedStartWithoutDataFolderMakesIt'
)
unit_skipped=(
  # POSIX time zone rules in TZ ("EST5EDT,M3.2.0,M11.1.0", "<+03>-3"): the
  # Windows C runtime reads only a zone name and an offset.
  'TimeTest.*Local*'
  'LocalTimeTest.*'
  'FilterArticlesByViewTest.CutoffKeepsTheClockTimeAcrossDaylightSaving'
  # The Windows check of a daemon's process looks at its executable only
  # (another process's command line is not read there), so this test's own
  # process, named in the PID file, passes for a live daemon.
  'ServiceTest.StatusReadsWithoutCreating'
)
join() { local IFS=:; echo "$*"; }

# The unit tests and the end-to-end tests in two shards run side by side:
# most of a Wine test's time is spent waiting for a program to start.
status=0
e2e_filter="-$(join "${e2e_skipped[@]}")"
echo "windows-test: unit tests (unit_tests.exe under Wine), and the end-to-end tests against $win/bin/*.exe in 2 shards"
"$wine" "$win/bin/unit_tests.exe" --gtest_shuffle \
  --gtest_filter="-$(join "${unit_skipped[@]}")" >"$win/unit-tests.log" 2>&1 &
unit_job=$!
e2e_jobs=()
for shard in 0 1; do
  GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard TW_E2E_WINDOWS_BIN=$win/bin \
    "$linux/bin/e2e_tests" --gtest_shuffle --gtest_filter="$e2e_filter" \
    >"$win/e2e-tests-$shard.log" 2>&1 &
  e2e_jobs+=($!)
done
wait "$unit_job" || status=1
echo "windows-test: unit tests:"
cat "$win/unit-tests.log"
e2e_status=0
for shard in 0 1; do
  wait "${e2e_jobs[$shard]}" || e2e_status=1
  echo "windows-test: end-to-end tests, shard $shard of 2:"
  cat "$win/e2e-tests-$shard.log"
done
if ((e2e_status != 0)); then
  # Now and then (a few runs in a thousand, more on a busy machine) a
  # program under Wine ends with status 1 before it prints anything, in
  # whichever test it falls on; the same program never does so on Linux.
  # The failed tests run once more, alone: a fault of ours fails again.
  mapfile -t failed < <(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\) (.*/\1/p' "$win"/e2e-tests-[01].log)
  if ((${#failed[@]} > 0 && ${#failed[@]} <= 3)); then
    echo "windows-test: running the failed tests once more: ${failed[*]}"
    TW_E2E_WINDOWS_BIN=$win/bin "$linux/bin/e2e_tests" \
      --gtest_filter="$(join "${failed[@]}")" && e2e_status=0
  fi
fi
((e2e_status == 0)) || status=1

echo "windows-test: the MCP SDK client against $win/bin/gazette.exe"
mcp_tests=$(cd "$(dirname "$0")/../tests/mcp" && pwd)
if command -v node >/dev/null && [[ -d $mcp_tests/node_modules ]]; then
  (cd "$mcp_tests" && node client_test.mjs "$win/bin/gazette.exe") || status=1
else
  # It fails rather than vanish, as in the Linux suite.
  echo "windows-test: node or the MCP SDK missing: run scripts/setup.sh" >&2
  status=1
fi
exit $status
