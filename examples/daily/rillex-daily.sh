#!/bin/sh
# The daily job of a watershed: today's downloads, the table, the check.
#   rillex-daily.sh CONFIGURATION   (run in the watershed working directory)
# rillex-fetch brings today's downloads from the Datamart; rillex converts
# what lies on disk, including the files of earlier days; rillex-report prints
# the station table for the mail. The exit status is the first failure's.
set -u
cfg=${1:?usage: rillex-daily.sh CONFIGURATION}

rillex-fetch "$cfg"
fetched=$?
case $fetched in
  0) ;;                    # every station fetched
  3) ;;                    # some not (named above): convert what came
  2) echo "rillex-daily: nothing fetched today; the table is converted from the files on disk" ;;
  4) echo "rillex-daily: another run is working in this folder; try again later"; exit 4 ;;
  *) exit "$fetched" ;;    # 1: the command line or the configuration
esac

rillex "$cfg" </dev/null || exit $?

# The table the configuration names, for the report.
table=$(sed -n 's/^:outputFile[[:space:]]*\([^[:space:]]*\).*/\1/p' "$cfg" | tr '\\' '/')
rillex-report "$table" --text
reported=$?
# 3 from rillex-report: some gauges are stale (the table says which).
[ "$fetched" -eq 0 ] || exit "$fetched"
exit "$reported"
