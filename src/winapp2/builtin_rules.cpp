#include "winapp2/builtin_rules.h"

#include "winapp2/parser.h"

namespace orvik::winapp2 {

const std::string_view kPrivacyRulesText =
    "\n"
    "[win_recent_docs]\n"
    "FileKey1=%AppData%\\Microsoft\\Windows\\Recent|*.lnk\n"
    "FileKey2=%AppData%\\Microsoft\\Windows\\Recent\\AutomaticDestinations|*.automaticDestinations-ms\n"
    "FileKey3=%AppData%\\Microsoft\\Windows\\Recent\\CustomDestinations|*.customDestinations-ms\n"
    "RegKey1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\n"
    "[win_run_history]\n"
    "RegKey1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU\n"
    "[win_typed_paths]\n"
    "RegKey1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\TypedPaths\n"
    "[win_search_history]\n"
    "RegKey1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery\n"
    "[win_dialog_history]\n"
    "RegKey1=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU\n"
    "RegKey2=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\LastVisitedPidlMRU\n";

const std::string_view kJunkRulesText =
    "\n"
    "[sys_temp_user]\n"
    "FileKey1=%Temp%|*|RECURSE|PRUNE|OLDER24\n"
    "[sys_temp_windows]\n"
    "FileKey1=%WinDir%\\Temp|*|RECURSE|PRUNE|OLDER24\n"
    "[sys_update_cache]\n"
    "FileKey1=%WinDir%\\SoftwareDistribution\\Download|*|RECURSE|PRUNE\n"
    "[sys_delivery_cache]\n"
    "FileKey1=%WinDir%\\ServiceProfiles\\NetworkService\\AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization\\Cache|*|RECURSE|PRUNE\n"
    "[sys_error_reports]\n"
    "FileKey1=%CommonAppData%\\Microsoft\\Windows\\WER\\ReportArchive|*|RECURSE|PRUNE\n"
    "FileKey2=%CommonAppData%\\Microsoft\\Windows\\WER\\ReportQueue|*|RECURSE|PRUNE\n"
    "FileKey3=%CommonAppData%\\Microsoft\\Windows\\WER\\Temp|*|RECURSE|PRUNE\n"
    "FileKey4=%LocalAppData%\\Microsoft\\Windows\\WER\\ReportArchive|*|RECURSE|PRUNE\n"
    "FileKey5=%LocalAppData%\\Microsoft\\Windows\\WER\\ReportQueue|*|RECURSE|PRUNE\n"
    "[sys_memory_dumps]\n"
    "FileKey1=%WinDir%\\Minidump|*.dmp\n"
    "FileKey2=%WinDir%|MEMORY.DMP\n"
    "FileKey3=%LocalAppData%\\CrashDumps|*.dmp\n"
    "[sys_thumbnail_cache]\n"
    "FileKey1=%LocalAppData%\\Microsoft\\Windows\\Explorer|thumbcache_*.db;iconcache_*.db\n"
    "[sys_log_files]\n"
    "FileKey1=%WinDir%\\Logs|*.log;*.etl;*.cab;*.old|RECURSE\n"
    "FileKey2=%WinDir%\\Panther|*.log\n"
    "FileKey3=%WinDir%|*.log\n"
    "FileKey4=%WinDir%\\debug|*.log\n"
    "[sys_shader_cache]\n"
    "FileKey1=%LocalAppData%\\D3DSCache|*|RECURSE|PRUNE\n"
    "FileKey2=%LocalAppData%\\NVIDIA\\DXCache|*|RECURSE|PRUNE\n"
    "FileKey3=%LocalAppData%\\NVIDIA\\GLCache|*|RECURSE|PRUNE\n"
    "FileKey4=%LocalAppData%\\AMD\\DxCache|*|RECURSE|PRUNE\n"
    "FileKey5=%LocalAppData%\\AMD\\DxcCache|*|RECURSE|PRUNE\n"
    "[sys_store_cache]\n"
    "FileKey1=%LocalAppData%\\Packages\\*\\AC\\Temp|*|RECURSE|PRUNE\n"
    "FileKey2=%LocalAppData%\\Packages\\*\\AC\\INetCache|*|RECURSE|PRUNE\n"
    "FileKey3=%LocalAppData%\\Packages\\*\\TempState|*|RECURSE|PRUNE\n"
    "[sys_prefetch]\n"
    "Default=False\n"
    "FileKey1=%WinDir%\\Prefetch|*.pf\n";

const std::vector<Rule>& builtin_privacy_rules() {
    static const std::vector<Rule> rules = parse_winapp2(kPrivacyRulesText);
    return rules;
}

const std::vector<Rule>& builtin_junk_rules() {
    static const std::vector<Rule> rules = parse_winapp2(kJunkRulesText);
    return rules;
}

}  // namespace orvik::winapp2
