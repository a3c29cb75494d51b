#!/usr/bin/env bash
# Runs the screenshot test on its own Xvfb (a real X display with the CJK font): the window in
# English and in Chinese, saved as screenshot-en.png and screenshot-zh.png in
# $KAVRIN_SCREENSHOT_DIR (default: the current folder). Skipped (77) without Xvfb.
# Usage: screenshots.sh TEST_PROGRAM
exec bash "$(dirname -- "${BASH_SOURCE[0]}")/xvfb_run.sh" "${1:?usage: screenshots.sh TEST_PROGRAM}"
