#!/bin/sh
# Runs the application and keeps its exit code for the test that started it.
"$LUMETRA_E2E_APP" "$@"
code=$?
echo "$code" > "$LUMETRA_E2E_EXIT_FILE"
exit "$code"
