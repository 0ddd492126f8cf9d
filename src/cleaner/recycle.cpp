#include "cleaner/recycle.h"

#include <algorithm>

namespace orvik::cleaner {

RecycleBinTotals query_recycle_bin(platform::Shell& shell) {
    auto info = shell.recycle_bin_info();
    if (!info.ok()) return {};
    return {info->bytes, info->items};
}

namespace {

std::string reason_for(const Status& status) {
    if (status.ok()) return "notDeleted";
    switch (status.error().code()) {
        case ErrorCode::AccessDenied: return "denied";
        case ErrorCode::InUse: return "inUse";
        default: return "failed";
    }
}

}  // namespace

EmptyingReport empty_recycle_bin(platform::Shell& shell) {
    auto before = shell.recycle_bin_info();
    Status status = shell.empty_recycle_bin();
    auto after = shell.recycle_bin_info();
    // Items the shell leaves for their read-only attribute were deleted by the user and asked
    // to be emptied: the program deletes them as they are. What still stays (in use, protected)
    // is reported with the reason the program met, else the shell's.
    if (after.ok() && after->items > 0) {
        Status left = shell.delete_left_in_recycle_bin();
        if (!left.ok()) status = std::move(left);
        after = shell.recycle_bin_info();
    }
    EmptyingReport report;
    if (after.ok()) {
        report.left_bytes = after->bytes;
        report.left_items = after->items;
    } else if (!status.ok()) {
        // Nothing can be said to have gone.
        report.left_bytes = before.ok() ? before->bytes : 0;
        report.left_items = before.ok() ? std::max<uint64_t>(before->items, 1) : 1;
    }
    if (before.ok()) {
        report.removed_bytes = before->bytes > report.left_bytes ? before->bytes - report.left_bytes : 0;
        report.removed_items = before->items > report.left_items ? before->items - report.left_items : 0;
    }
    if (report.left_items > 0) report.reason = reason_for(status);
    return report;
}

Json to_json(const EmptyingReport& report) {
    Json out = Json::object();
    out["removedBytes"] = report.removed_bytes;
    out["removedItems"] = report.removed_items;
    out["leftBytes"] = report.left_bytes;
    out["leftItems"] = report.left_items;
    out["reason"] = report.reason;
    return out;
}

}  // namespace orvik::cleaner
