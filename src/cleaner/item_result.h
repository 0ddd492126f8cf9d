// What a scan found for one item, kept in AppState until the next scan or clean.
#pragma once

namespace orvik::cleaner {

// FIXME: filled in with the scan records.
struct ItemResult {};

}  // namespace orvik::cleaner
