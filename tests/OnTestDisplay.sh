#!/bin/sh
# Runs a test program that needs a window. Under scripts/test.sh each such test is lent one of the
# X servers the run started, for itself alone (CTest's resource allocation hands it a "display"
# in CTEST_RESOURCE_GROUP_0_DISPLAY, as "id:x<number>,slots:1"); otherwise, or when run alone, it
# gets an X server of its own from xvfb-run.
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAY:-}" ]; then
  number=${CTEST_RESOURCE_GROUP_0_DISPLAY#id:x}
  DISPLAY=":${number%%,*}" exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
