// Monitors and scale as the windows need them: physical pixels, the scale of 96 dots an inch.
#pragma once

#include <windows.h>

#include "host/host.h"

namespace orvik::host::webview2 {

double dpi_scale(UINT dpi);
// A window's scale (1 for none).
double window_scale(HWND hwnd);
int physical(double logical, double scale);
Monitor monitor_of(HMONITOR handle);
HMONITOR primary_handle();

}  // namespace orvik::host::webview2
