#!/usr/bin/env bash
# Stands in for the stand-in desktop in the test of the tester itself: says
# it listens, answers nothing, so the library takes its offline path and
# opens its dialogs.
echo "listening on port 8084"
exec sleep 600
