// A FileSystem that passes every call to another one, except the calls told to fail: the Nth
// call of a kind, or every call of a kind whose path contains a text. The error carries the
// system's text for its code and a call() starting with "injected", so a test can tell it apart.
// create_admin_folder and write_admin_file are left to the interface's own (create_directory,
// then admin_only_folder and the removal of a folder refused; stat, then write_file), each
// through this one.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace orvik::testing {

enum class FsOp {
    Stat,
    List,
    OpenRead,
    ReadFile,
    WriteFile,
    RemoveFile,
    RemoveDirectory,
    CreateDirectory,
    Rename,
    CopyFile,
    SetAttributes,
    CreateJunction,
    ReadJunction,
    FinalPath,
    AdminOnlyFolder,
};

std::string_view fs_op_name(FsOp op);

class FailingFileSystem final : public platform::FileSystem {
public:
    explicit FailingFileSystem(platform::FileSystem& inner) : m_inner(inner) {}

    // The nth call of `op` (counted from 1 since construction or reset()) fails.
    void fail_nth(FsOp op, int n, ErrorCode code = ErrorCode::AccessDenied);
    // Every call of `op` from the nth on fails.
    void fail_from(FsOp op, int n, ErrorCode code = ErrorCode::AccessDenied);
    // Every call of `op` whose path (either path, for rename and copy) contains `fragment` fails.
    void fail_path(FsOp op, std::string fragment, ErrorCode code = ErrorCode::AccessDenied);
    int calls(FsOp op) const;
    int failures() const;  // injected failures so far
    void reset();          // no rules, counters at zero
    static bool is_injected(const Error& error);

    Result<platform::FileStat> stat(std::string_view path) override;
    Result<std::vector<platform::DirEntry>> list(std::string_view folder) override;
    Result<std::unique_ptr<platform::FileReader>> open_read(std::string_view path) override;
    Result<std::string> read_file(std::string_view path) override;
    Status write_file(std::string_view path, std::string_view bytes, platform::Flush flush) override;
    Status remove_file(std::string_view path) override;
    Status remove_directory(std::string_view path) override;
    Status create_directory(std::string_view path) override;
    Status rename(std::string_view from, std::string_view to, platform::Replace replace) override;
    Status copy_file(std::string_view from, std::string_view to,
                     const std::function<void(uint64_t)>& progress = {}) override;
    Status set_attributes(std::string_view path, uint32_t attributes) override;
    Status create_junction(std::string_view path, std::string_view target) override;
    Result<std::string> read_junction(std::string_view path) override;
    Result<std::string> final_path(std::string_view path) override;
    Result<bool> admin_only_folder(std::string_view path) override;
    // The inner file system's folder, its calls failed by the same rules as calls by path.
    Result<std::unique_ptr<platform::OpenFolder>> open_folder(std::string_view path) override;

private:
    struct Rule {
        FsOp op;
        int from = 0;  // 0: no count condition
        int to = 0;    // 0: open-ended
        std::string fragment;
        ErrorCode code;
    };
    // The injected error for this call, if any; counts the call.
    std::optional<Error> check(FsOp op, std::string_view path, std::string_view other = {});

    platform::FileSystem& m_inner;
    mutable std::mutex m_lock;
    std::vector<Rule> m_rules;
    int m_calls[15] = {};
    int m_failures = 0;
};

}  // namespace orvik::testing
