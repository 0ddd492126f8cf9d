/* Wine's floor for bench/wine_start_bench.py: the least a Windows program can do to serve a page
 * on 127.0.0.1. It listens on a free port, prints the address and answers every request with a
 * short page, until it is ended. It imports only kernel32, msvcrt and ws2_32.
 * Built with FLOOR_TRAY (wine_floor_tray.exe) it first makes a hidden window and a
 * notification-area icon, as the browser fallback does, so that the cost of user32 and the shell
 * under Wine can be told apart (a separate program: an import of user32 costs even unused). */
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#ifdef FLOOR_TRAY
#include <shellapi.h>

static void add_tray_icon(void) {
    WNDCLASSEXW window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = L"OrvikFloorTray";
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"OrvikFloorTray", L"", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                  window_class.hInstance, NULL);
    NOTIFYICONDATAW icon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_TIP;
    icon.hIcon = LoadIconW(NULL, (LPCWSTR)IDI_APPLICATION);
    wcscpy(icon.szTip, L"floor");
    Shell_NotifyIconW(NIM_ADD, &icon);
}
#endif

int main(void) {
#ifdef FLOOR_TRAY
    add_tray_icon();
#endif
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0)
        return 1;
    printf("http://127.0.0.1:%d/\n", ntohs(address.sin_port));
    fflush(stdout);
    static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    for (;;) {
        SOCKET client = accept(listener, NULL, NULL);
        if (client == INVALID_SOCKET) return 1;
        char request[4096];
        recv(client, request, sizeof request, 0);
        send(client, reply, (int)(sizeof reply - 1), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}
