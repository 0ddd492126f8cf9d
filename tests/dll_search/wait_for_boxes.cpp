// The check's watch on the program's message boxes: waits until COUNT visible dialog boxes titled
// TITLE are on the screen and each has answered a message sent to it (so its window is made and
// its thread past its first drawing), at most SECONDS. Exits 0 then, 1 otherwise.
//   wait_for_boxes TITLE COUNT SECONDS
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Search {
    std::string title;
    std::vector<HWND> boxes;
};

BOOL CALLBACK collect(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    char name[64] = {}, title[256] = {};
    GetClassNameA(window, name, 64);
    GetWindowTextA(window, title, 256);
    if (IsWindowVisible(window) && std::string(name) == "#32770" && search->title == title)
        search->boxes.push_back(window);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    size_t count = std::strtoul(argv[2], nullptr, 10);
    ULONGLONG deadline = GetTickCount64() + std::strtoul(argv[3], nullptr, 10) * 1000ULL;
    while (GetTickCount64() < deadline) {
        Search search{argv[1], {}};
        EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
        if (search.boxes.size() >= count) {
            DWORD_PTR answer = 0;
            for (HWND box : search.boxes) SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
            return 0;
        }
        Sleep(200);
    }
    return 1;
}
