#!/bin/sh
# Chromium for trying the app against the test media server on loopback: WebRTC between
# addresses of one machine, host addresses instead of mDNS names, and a fake microphone (which
# the page asks for as it would for a real one).
# Use: TOLVANY_BROWSER=tests/support/loopback-chromium.sh build/tolvany
exec /usr/bin/chromium "$@" --allow-loopback-in-peer-connection \
  --disable-features=WebRtcHideLocalIpsWithMdns --use-fake-device-for-media-stream
