#include "host/webview2/monitors.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

namespace orvik::host::webview2 {

double dpi_scale(UINT dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

double window_scale(HWND hwnd) { return dpi_scale(hwnd ? GetDpiForWindow(hwnd) : 96); }

int physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

Monitor monitor_of(HMONITOR handle) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    Monitor out;
    if (!GetMonitorInfoW(handle, &info)) return out;
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
    out.scale = dpi_scale(dpi_x);
    out.x = info.rcMonitor.left;
    out.y = info.rcMonitor.top;
    out.width = static_cast<uint32_t>(std::max<LONG>(0, info.rcMonitor.right - info.rcMonitor.left));
    out.height = static_cast<uint32_t>(std::max<LONG>(0, info.rcMonitor.bottom - info.rcMonitor.top));
    out.work_x = info.rcWork.left;
    out.work_y = info.rcWork.top;
    out.work_width = static_cast<uint32_t>(std::max<LONG>(0, info.rcWork.right - info.rcWork.left));
    out.work_height = static_cast<uint32_t>(std::max<LONG>(0, info.rcWork.bottom - info.rcWork.top));
    return out;
}

HMONITOR primary_handle() { return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY); }

}  // namespace orvik::host::webview2
