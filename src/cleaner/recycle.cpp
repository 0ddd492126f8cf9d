#include "cleaner/recycle.h"

namespace orvik::cleaner {

RecycleBinTotals query_recycle_bin(platform::Shell& shell) {
    auto info = shell.recycle_bin_info();
    if (!info.ok()) return {};
    return {info->bytes, info->items};
}

bool empty_recycle_bin(platform::Shell& shell) {
    if (shell.empty_recycle_bin().ok()) return true;
    auto info = shell.recycle_bin_info();
    return info.ok() && info->items == 0;
}

}  // namespace orvik::cleaner
